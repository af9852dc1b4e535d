#pragma once
#include <string>
#include <string_view>

#include "platform/Types.h"

// A firmware file in the firmware folder with the revision its name carries.
struct CRevisionedFileName {
    std::string path;
    WORD revision = 0;

    bool operator==(const CRevisionedFileName&) const = default;
};

// Rules that read a firmware file's kind and revision from its name.
//
// Name part: after the last "\", "/" or ":" (the whole path without one).
std::string_view GetNamePart(std::string_view path);
// The name part up to its last "." (the whole name part without one).
std::string_view GetTitle(std::string_view path);
// From the name part's last "." to its end, dot included; empty without a dot.
std::string_view GetExtension(std::string_view path);
// The last run of digits in the title, truncated to 16 bits; 0 without digits.
WORD GetRevision(std::string_view path);
// The title up to that last run of digits (the whole title without digits).
std::string_view GetPrefix(std::string_view path);
// A path with the revision its name carries.
CRevisionedFileName MakeRevisionedFileName(std::string path);

bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// False for a name from elsewhere (a server listing) that must never become a file name in
// the folder: empty, ".", "..", holding "/", "\", ":", NUL or a control character, or bytes
// that are no UTF-8.
bool IsSafeFileName(std::string_view name);
