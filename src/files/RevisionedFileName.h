#pragma once
#include <string>

#include "platform/Types.h"

// A firmware file in the firmware folder with the revision its name carries.
struct CRevisionedFileName {
    std::string path;
    WORD revision = 0;

    bool operator==(const CRevisionedFileName&) const = default;
};
