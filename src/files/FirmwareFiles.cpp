#include "files/FirmwareFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <vector>

#include "text/Format.h"
#include "text/StringTable.h"

namespace {

constexpr std::string_view HEX_EXTENSION = ".hex";
constexpr std::string_view BIN_EXTENSION = ".bin";
constexpr std::string_view SVGA_PREFIX = "j3s";
constexpr std::string_view FPGA_PREFIX = "j3f";

// The prefix is tested before back() is called, so with a non-empty prefix the title has at least
// one character by then. With checkSuffix a title ending in B or b is refused, so such a name can
// be firmware in a server listing and nothing in a local scan.
bool IsMcuName(std::string_view path, bool checkSuffix) {
    if (!EqualsNoCase(GetExtension(path), HEX_EXTENSION)) return false;
    const std::string_view title = GetTitle(path);
    if (!StartsWithNoCase(title, LoadString(IDS_MCU_FILE_PREFIX))) return false;
    return !checkSuffix || (title.back() != 'B' && title.back() != 'b');
}

bool IsReleaseNotesName(std::string_view path) {
    return EqualsNoCase(GetNamePart(path), LoadString(IDS_RELEASE_NOTES_FILE));
}

// With "/opt" as current folder, "fw" becomes "/opt/fw"; a current folder of "/" gets no second
// slash. If getcwd fails, the relative path comes back unchanged and still resolves against the
// current folder.
std::string AbsoluteFolder(const std::string& folder) {
    if (!folder.empty() && folder[0] == '/') return folder;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return folder;
    std::string base = cwd;
    if (base.back() != '/') base += '/';
    return folder.empty() ? base : base + folder;
}

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// examined does not.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void CFirmwareFiles::Clear() {
    m_mcu = {};
    m_releaseNotes = {};
}

bool CFirmwareFiles::IsMcuFile(std::string_view path) const { return IsMcuName(path, true); }

// forServer is inverted on its way to IsMcuName: local names must pass the suffix test, server
// names skip it. The slot pointer is left untouched, so a caller's -1 stands for the kinds that
// have no slot.
FIRMWAREKIND CFirmwareFiles::GetKind(std::string_view path, bool forServer, int*) const {
    if (IsReleaseNotesName(path)) return FIRMWAREKIND::ReleaseNotes;
    if (IsMcuName(path, !forServer)) return FIRMWAREKIND::Mcu;
    return FIRMWAREKIND::None;
}

const CRevisionedFileName* CFirmwareFiles::GetEntry(FIRMWAREKIND kind, int) const {
    switch (kind) {
        case FIRMWAREKIND::Mcu:
            return &m_mcu;
        case FIRMWAREKIND::ReleaseNotes:
            return &m_releaseNotes;
        default:
            return nullptr;
    }
}

bool CFirmwareFiles::IsNewer(std::string_view path) const {
    int slot = -1;
    const FIRMWAREKIND kind = GetKind(path, false, &slot);
    if (kind == FIRMWAREKIND::ReleaseNotes) return true;
    const CRevisionedFileName* entry = GetEntry(kind, slot);
    if (!entry) return false;
    // An empty path means nothing is held yet, so any revision gets in. Equal revisions are not
    // newer: of two MCU files with the same revision, the one considered first stays.
    return entry->path.empty() || entry->revision < GetRevision(path);
}

bool CFirmwareFiles::CollectNewer(const std::string& serverFileName, std::vector<std::string>& downloadList) const {
    if (!IsSafeFileName(serverFileName)) return false;
    int slot = -1;
    const FIRMWAREKIND kind = GetKind(serverFileName, true, &slot);
    if (kind == FIRMWAREKIND::None) return true;
    // Release notes are listed without a revision test, whatever is held locally.
    if (kind == FIRMWAREKIND::ReleaseNotes) {
        downloadList.push_back(serverFileName);
        return true;
    }
    const WORD revision = GetRevision(serverFileName);
    const CRevisionedFileName* local = GetEntry(kind, slot);
    if (!local) return true;
    if (!local->path.empty() && local->revision >= revision) return true;
    // At most one name per kind and slot is added here, and a better one takes its place in the
    // list. With local revision 5 and server names of revisions 7, 9 and 8 in that order, 7 is
    // appended, 9 overwrites it and 8 changes nothing.
    for (std::string& listed : downloadList) {
        int listedSlot = -1;
        // For kinds without a slot both numbers stay -1 and compare equal, so the slot test
        // separates FPGA images alone.
        if (GetKind(listed, true, &listedSlot) != kind || listedSlot != slot) continue;
        if (GetRevision(listed) < revision) listed = serverFileName;
        return true;
    }
    downloadList.push_back(serverFileName);
    return true;
}

void CFirmwareFiles::Consider(const std::string& path) {
    int slot = -1;
    switch (GetKind(path, false, &slot)) {
        case FIRMWAREKIND::ReleaseNotes:
            m_releaseNotes = MakeRevisionedFileName(path);
            break;
        case FIRMWAREKIND::Mcu:
            if (IsNewer(path)) m_mcu = MakeRevisionedFileName(path);
            break;
        default:
            break;
    }
}

void CFirmwareFiles::Scan(const std::string& folder) {
    Clear();
    // Listed without changing the process's current folder, which other threads share.
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    m_listing = listing ? CResult::Ok() : CResult::System(static_cast<DWORD>(errno), folder);
    if (!listing) return;
    std::string base = AbsoluteFolder(folder);
    if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
    // Sorted by name: the system's own order (hash order on ext4) would make "the last listed"
    // SVGA and FPGA file a matter of chance rather than the highest revision.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing.get())) names.emplace_back(entry->d_name);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = base + name;
        // A folder named like a firmware file is no firmware file.
        if (IsFolder(path)) continue;
        Consider(path);
    }
}

void CFirmwareFilesJ3::Clear() {
    for (CRevisionedFileName& fpga : m_fpga) fpga = {};
    m_svga = {};
    CFirmwareFiles::Clear();
}

bool CFirmwareFilesJ3::IsEmpty() const {
    if (!CFirmwareFiles::IsEmpty() || HasSvgaFile()) return false;
    for (int slot = 0; slot < FPGA_SLOT_COUNT; ++slot) {
        if (HasFpgaFile(slot)) return false;
    }
    return true;
}

// The shared empty entry gives an out-of-range slot a reference that stays valid, so HasFpgaFile
// can be asked about any number.
const CRevisionedFileName& CFirmwareFilesJ3::GetFpgaFile(int slot) const {
    static const CRevisionedFileName none;
    return slot >= 0 && slot < FPGA_SLOT_COUNT ? m_fpga[slot] : none;
}

int CFirmwareFilesJ3::GetFpgaSlot(std::string_view path) const {
    if (!EqualsNoCase(GetExtension(path), BIN_EXTENSION)) return -1;
    const std::string_view name = GetNamePart(path);
    if (!name.starts_with(FPGA_PREFIX)) return -1;
    // The whole number after the prefix is the slot, so "j3f10213" is slot 10213, not 1.
    std::size_t i = FPGA_PREFIX.size();
    // At least one digit must follow the prefix; otherwise "j3f.bin" would pass as slot 0.
    if (i >= name.size() || name[i] < '0' || name[i] > '9') return -1;
    unsigned slot = 0;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        slot = slot * 10 + static_cast<unsigned>(name[i] - '0');
        // Checking after each digit rejects "j3f12.bin" once 1 has grown to 12, and keeps a long
        // run of digits from overflowing. Leading zeros are harmless: "j3f03.bin" gives 3.
        if (slot >= FPGA_SLOT_COUNT) return -1;
    }
    return static_cast<int>(slot);
}

bool CFirmwareFilesJ3::IsSvgaFile(std::string_view path) const {
    return EqualsNoCase(GetExtension(path), HEX_EXTENSION) && EqualsNoCase(GetPrefix(path), SVGA_PREFIX);
}

// The base kinds are tried first, so a name that fitted both the MCU and the SVGA rule would count
// as MCU. The slot is written for FPGA images alone, and a null pointer is accepted.
FIRMWAREKIND CFirmwareFilesJ3::GetKind(std::string_view path, bool forServer, int* slot) const {
    const FIRMWAREKIND kind = CFirmwareFiles::GetKind(path, forServer, slot);
    if (kind != FIRMWAREKIND::None) return kind;
    if (IsSvgaFile(path)) return FIRMWAREKIND::Svga;
    const int n = GetFpgaSlot(path);
    if (n < 0) return FIRMWAREKIND::None;
    if (slot) *slot = n;
    return FIRMWAREKIND::Fpga;
}

const CRevisionedFileName* CFirmwareFilesJ3::GetEntry(FIRMWAREKIND kind, int slot) const {
    if (kind == FIRMWAREKIND::Svga) return &m_svga;
    // A null result for a bad slot makes IsNewer answer false and CollectNewer pass the name over.
    if (kind == FIRMWAREKIND::Fpga) return slot >= 0 && slot < FPGA_SLOT_COUNT ? &m_fpga[slot] : nullptr;
    return CFirmwareFiles::GetEntry(kind, slot);
}

void CFirmwareFilesJ3::Consider(const std::string& path) {
    int slot = -1;
    const FIRMWAREKIND kind = GetKind(path, false, &slot);
    // The last listed SVGA file and FPGA file of each slot win, whatever their revisions.
    if (kind == FIRMWAREKIND::Svga) {
        m_svga = MakeRevisionedFileName(path);
    } else if (kind == FIRMWAREKIND::Fpga) {
        // The index needs no check of its own: GetKind reports Fpga only after storing a slot that
        // GetFpgaSlot has limited to the array.
        m_fpga[slot] = MakeRevisionedFileName(path);
    } else {
        CFirmwareFiles::Consider(path);
    }
}

std::string FormatMissingFirmwareText(const std::string& deviceName) {
    return Format(IDS_FIRMWARE_FILES_MISSING, deviceName, deviceName);
}
