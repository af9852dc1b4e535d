#pragma once
#include <string>
#include <vector>

struct FtpEntry {
    enum Kind { File, Directory, Other };  // Other: links and anything the server did not call a file
    Kind kind = Other;
    std::string name;
};

// Reads a machine listing: one "facts; name" line per entry.
std::vector<FtpEntry> ParseMachineListing(const std::string& listing);
// Reads the LIST lines of servers without machine listings (Unix "ls -l" or DOS style). The
// transfer library hands listings over with line feeds for line ends, so a line feed inside a
// name splits its line: a line that is no entry continues the name before it, which then holds
// a line feed and is refused with the other names that hold control characters. Lines that are
// no entry and follow none go to `unreadable`.
std::vector<FtpEntry> ParseListLines(const std::string& listing, std::vector<std::string>& unreadable);
