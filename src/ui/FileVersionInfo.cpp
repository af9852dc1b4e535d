/*
 * Holds the program's version record and reads such records back, from the running program or from
 * a file. ReadModule and ReadFromFile both lead to ReadRecord, which checks the marker, fills the
 * string fields and derives the numeric version from them. The version parts and titles rest on
 * that result, so a successful read has to come first. BuildVersionRecord writes the same layout
 * from a list of pairs. Reading starts by clearing the object, so a failed read leaves no old
 * values behind.
 */
#include "ui/FileVersionInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Version.h"
#include "text/Format.h"
#include "text/StringTable.h"

namespace {

// The program's own record: a marker, then key and value pairs, ended by an empty key. It sits
// in the program file as it is, so ReadFromFile finds it in any program built here. The marker
// exists only here (Marker() points into this array), so a search of the file meets it once.
[[gnu::used]] const char kRecord[] =
    "\x7F"
    "J3VERSIONRECORD"
    "CompanyName\0Ulvanter\0"
    "FileDescription\0" J3_FILE_DESCRIPTION
    "\0"
    "FileVersion\0" J3_VERSION_TEXT
    "\0"
    "InternalName\0j3util\0"
    "LegalCopyright\0Copyright \xC2\xA9 2026 Ulvanter. All rights reserved.\0"
    "OriginalFileName\0j3util\0"
    "ProductName\0" J3_FILE_DESCRIPTION
    "\0"
    "ProductVersion\0" J3_VERSION_TEXT
    "\0"
    "Comments\0Service utility for the Ulvanter J3 display unit\0"
    "\0";

// The lead byte and the 15 characters after it; must change together with the start of kRecord.
constexpr std::size_t kMarkerSize = 16;
// Limit for the pairs of one record, not counting the marker; a record that does not end within it
// is refused.
constexpr std::size_t kMaxRecordSize = 4096;
constexpr std::size_t kMaxValueSize = 1024;
// Must not be 0, which FormatProgramTitle takes to mean that no record was read.
constexpr DWORD kSignature = 0xFEEF04BD;
// 1 GiB; a larger file is refused before its content is read.
constexpr unsigned long long kMaxFileSize = 1ull << 30;

std::string_view Marker() { return {kRecord, kMarkerSize}; }

// "a.b.c.d" as two 32-bit halves; missing parts are 0.
void ParseVersion(const std::string& text, DWORD* ms, DWORD* ls) {
    // sscanf leaves the parts it does not reach at 0: "1.35" gives 0x00010023 and 0.
    unsigned parts[4] = {};
    std::sscanf(text.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
    // Each part has 16 bits, so 70000 becomes 65535 instead of spilling into its neighbour.
    for (unsigned& p : parts) p = std::min(p, 0xFFFFu);
    *ms = parts[0] << 16 | parts[1];
    *ls = parts[2] << 16 | parts[3];
}

}  // namespace

void CFileVersionInfo::Clear() { *this = CFileVersionInfo(); }

// Parses one record that starts at data; bytes after its end do no harm, since the empty key stops
// the parse. Unknown keys are skipped, and of a repeated key the last value counts.
bool CFileVersionInfo::ReadRecord(const char* data, std::size_t size) {
    Clear();
    const std::string_view record(data, std::min(size, kMaxRecordSize + kMarkerSize));
    if (record.substr(0, kMarkerSize) != Marker()) return false;
    // Runs in parallel with kKeys: the same position in both means the same string, so a new key
    // needs an entry at the same place in each.
    std::string* const fields[] = {&CompanyName,    &FileDescription,  &FileVersion,  &InternalName,
                                   &LegalCopyright, &OriginalFileName, &ProductName,  &ProductVersion,
                                   &Comments,       &LegalTrademarks,  &PrivateBuild, &SpecialBuild};
    static constexpr const char* kKeys[] = {"CompanyName",    "FileDescription",  "FileVersion",  "InternalName",
                                            "LegalCopyright", "OriginalFileName", "ProductName",  "ProductVersion",
                                            "Comments",       "LegalTrademarks",  "PrivateBuild", "SpecialBuild"};
    std::size_t at = kMarkerSize;
    bool ended = false;
    while (at < record.size()) {
        const std::size_t keyEnd = record.find('\0', at);
        if (keyEnd == std::string_view::npos) break;
        const std::string_view key = record.substr(at, keyEnd - at);
        // Only an empty key ends the record; an empty value is stored and the parse goes on.
        if (key.empty()) {
            ended = true;
            break;
        }
        const std::size_t valueEnd = record.find('\0', keyEnd + 1);
        // Leaving the loop here keeps ended false, so an unterminated or overlong value rejects
        // the whole record.
        if (valueEnd == std::string_view::npos || valueEnd - keyEnd - 1 > kMaxValueSize) break;
        const std::string_view value = record.substr(keyEnd + 1, valueEnd - keyEnd - 1);
        for (std::size_t k = 0; k < std::size(kKeys); ++k)
            if (key == kKeys[k]) *fields[k] = std::string(value);
        at = valueEnd + 1;
    }
    // A record cut short or without a version is not one.
    if (!ended || FileVersion.empty()) {
        Clear();
        return false;
    }
    m_fixedInfo.signature = kSignature;
    m_fixedInfo.structVersion = 0x00010000;
    ParseVersion(FileVersion, &m_fixedInfo.fileVersionMS, &m_fixedInfo.fileVersionLS);
    ParseVersion(ProductVersion.empty() ? FileVersion : ProductVersion, &m_fixedInfo.productVersionMS,
                 &m_fixedInfo.productVersionLS);
    m_fixedInfo.fileType = 1;  // an application
    return true;
}

// Null means the running program, the only module answered here.
bool CFileVersionInfo::ReadModule(const void* module) {
    if (module != nullptr) {
        Clear();
        return false;
    }
    return ReadRecord(kRecord, sizeof kRecord);
}

bool CFileVersionInfo::ReadFromFile(const std::string& path) {
    Clear();
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; the check for a regular
    // file then turns such a path away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool found = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) <= kMaxFileSize) {
        // Read in pieces that overlap by a whole record, so a record across a boundary is seen.
        constexpr std::size_t kChunk = 1u << 20;
        // 16 + 4096 = 4112 bytes, the most that ReadRecord looks at.
        constexpr std::size_t kOverlap = kMarkerSize + kMaxRecordSize;
        std::string buffer;
        std::string piece(kChunk, '\0');
        for (;;) {
            const ssize_t n = ::read(fd, piece.data(), piece.size());
            // A read interrupted by a signal is repeated; other errors count as the end, and what
            // has been read so far is still searched.
            if (n < 0 && errno == EINTR) continue;
            const bool atEnd = n <= 0;
            if (!atEnd) buffer.append(piece.data(), static_cast<std::size_t>(n));
            std::size_t from = 0;
            while ((from = std::string_view(buffer).find(Marker(), from)) != std::string_view::npos) {
                // A marker whose record may not be complete yet waits for the next piece.
                if (!atEnd && buffer.size() - from < kOverlap) break;
                if (ReadRecord(buffer.data() + from, buffer.size() - from)) {
                    found = true;
                    break;
                }
                // The marker's bytes can occur without a valid record behind them, so the search
                // goes on one byte further.
                ++from;
            }
            if (found || atEnd) break;
            // Keeps the last 4112 bytes. A marker still waiting has fewer bytes than that from its
            // start to the end, so it stays in the buffer; when none was found, from is npos and
            // min picks the other value.
            if (buffer.size() > kOverlap) buffer.erase(0, std::min(from, buffer.size() - kOverlap));
        }
    }
    ::close(fd);
    return found;
}

WORD CFileVersionInfo::GetVersionPart(int index) const {
    switch (index) {
        case 3:
            return static_cast<WORD>(m_fixedInfo.fileVersionMS >> 16);
        case 2:
            return static_cast<WORD>(m_fixedInfo.fileVersionMS & 0xFFFF);
        case 1:
            return static_cast<WORD>(m_fixedInfo.fileVersionLS >> 16);
        case 0:
            return static_cast<WORD>(m_fixedInfo.fileVersionLS & 0xFFFF);
        default:
            return 0;
    }
}

// Keys and values are written as they are: an empty key would end the record early, and a null
// character inside a string would shift the pairs after it. ReadRecord accepts the result only
// with a FileVersion that is not empty.
std::string BuildVersionRecord(const std::vector<std::pair<std::string, std::string>>& strings) {
    std::string record(Marker());
    for (const auto& [key, value] : strings) {
        record += key;
        record += '\0';
        record += value;
        record += '\0';
    }
    record += '\0';
    return record;
}

std::string FormatProgramTitle(const CFileVersionInfo& info) {
    if (info.m_fixedInfo.signature == 0) return {};
    return Format(IDS_PROGRAM_REVISION, info.FileDescription, info.GetVersionPart(3), info.GetVersionPart(2),
                  info.GetVersionPart(1), info.GetVersionPart(0));
}

// Built on first use and then kept. While it is empty, the next call tries again; the reference
// stays valid because the string is static.
const std::string& GetProgramTitle() {
    static std::string title;
    if (title.empty()) {
        CFileVersionInfo info;
        if (info.ReadModule()) title = FormatProgramTitle(info);
    }
    return title;
}
