#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/Types.h"

// The fixed part of a program's version record, laid out as the 52-byte record of the unit's
// original platform so the version parts read the same way.
struct CFixedFileInfo {
    DWORD signature = 0;  // 0xFEEF04BD once read
    DWORD structVersion = 0;
    DWORD fileVersionMS = 0;  // major << 16 | minor
    DWORD fileVersionLS = 0;  // build << 16 | revision
    DWORD productVersionMS = 0;
    DWORD productVersionLS = 0;
    DWORD fileFlagsMask = 0;
    DWORD fileFlags = 0;
    DWORD fileOS = 0;
    DWORD fileType = 0;
    DWORD fileSubtype = 0;
    DWORD fileDateMS = 0;
    DWORD fileDateLS = 0;
};
static_assert(sizeof(CFixedFileInfo) == 52);

// Reads the version record that every program of this project carries (built from the CMake
// project version and description): from the running program, or from a program file on disk.
class CFileVersionInfo {
public:
    virtual ~CFileVersionInfo() = default;

    // The running program's record (module is accepted for the original interface's sake;
    // only the program itself, nullptr, is known).
    bool ReadModule(const void* module = nullptr);
    // The record inside a file: an executable of this project, or a file that holds one.
    bool ReadFromFile(const std::string& path);
    // 3 major, 2 minor, 1 build, 0 revision; 0 for any other index.
    WORD GetVersionPart(int index) const;

    CFixedFileInfo m_fixedInfo;
    std::string CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, OriginalFileName, ProductName,
        ProductVersion, Comments, LegalTrademarks, PrivateBuild, SpecialBuild;

    // Reads a record from its bytes (the marker first); false when they hold none.
    bool ReadRecord(const char* data, std::size_t size);

private:
    void Clear();
};

// A record in the form this program carries it (marker, then key and value pairs), for tests
// that write program files of their own.
std::string BuildVersionRecord(const std::vector<std::pair<std::string, std::string>>& strings);

// String 444: "<FileDescription> Revision a.b.c.d"; empty when the record could not be read.
std::string FormatProgramTitle(const CFileVersionInfo& info);
// The program's title line, computed once per run (tried again while it comes out empty).
const std::string& GetProgramTitle();
