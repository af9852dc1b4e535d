#include "frontend/FileCheck.h"
#include "machines/MachineFactories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "files/ConfigurationFile.h"
#include "files/FileBytes.h"
#include "files/FirmwareFiles.h"
#include "files/HexImage.h"
#include "frontend/ConfigReadFailure.h"
#include "machines/ConfigRestoreStateMachine.h"
#include "machines/FpgaLoaderStateMachine.h"
#include "model/Model.h"
#include "model/RevisionedFileName.h"
#include "platform/LastError.h"
#include "platform/SettingsBackend.h"
#include "text/ErrorText.h"
#include "text/Format.h"
#include "text/MessageTable.h"
#include "text/StringTable.h"

namespace {

// System and program texts end in "\r\n"; a reason is one line.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string SystemReason(DWORD code) { return OneLine(GetErrorText(code)); }

struct KindTexts {
    FileCheck::Kind kind;
    const char* key;   // for --json
    const char* name;  // for people
    const char* rule;  // the names of that kind
};
constexpr KindTexts kKinds[] = {
    {FileCheck::Kind::Mcu, "mcu", "MCU firmware", "j3mNNNN.hex"},
    {FileCheck::Kind::Svga, "svga", "SVGA firmware", "j3sNNNN.hex"},
    {FileCheck::Kind::Fpga, "fpga", "FPGA image", "j3fS_NNNN.bin, S the slot 0 to 4"},
    {FileCheck::Kind::Configuration, "configuration", "configuration", "NAME.J3Config"},
    {FileCheck::Kind::Unknown, "unknown", "unknown", ""},
};

const KindTexts& TextsOf(FileCheck::Kind kind) {
    for (const KindTexts& k : kKinds)
        if (k.kind == kind) return k;
    return kKinds[std::size(kKinds) - 1];
}

const char* NameRule(FileCheck::Kind kind) { return TextsOf(kind).rule; }

DWORD WordAt(const CHexImage& image, DWORD address) {
    const std::uint8_t* p = image.GetPointer(address);
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

void CheckHex(FileCheck& check, DWORD low, DWORD high, DWORD fill) {
    CHexImage image;
    check.low = low;
    check.high = high;
    if (!image.Load(check.path, low, high, IMAGE_BLOCK_SIZE, fill)) {
        check.code = GetLastError();
        if (check.code == 0) check.code = ERROR_INVALID_DATA;
        check.line = image.GetLineNumber();
        check.reason = OneLine(Format(IDS_LINE_ERROR, check.line, check.code, GetErrorText(check.code)));
        return;
    }
    if (check.kind == FileCheck::Kind::Mcu) {
        check.reconciliation = WordAt(image, low);
        check.reconciliationGiven = check.reconciliation != 0;
        const DWORD result = image.Reconcile(low);
        if (result == J3_E_HEX_SUM_NOT_ZERO) {
            check.code = result;
            check.reason = OneLine(GetErrorText(result)) + " (" + OneLine(Format(IDS_SUM_NOT_ZERO, image.Sum())) + ")";
            return;
        }
        // A zero word on an image that already sums to zero is the loader's warning, not a refusal.
        if (result != 0 && result != J3_W_ZERO_RECONCILIATION) {
            check.code = result;
            check.reason = SystemReason(result);
            return;
        }
        check.reconciliation = WordAt(image, low);
    }
    check.usedEnd = low + static_cast<DWORD>(image.GetUsedEnd() - image.GetBuffer());
}

void CheckFpga(FileCheck& check) {
    CFileBytes file;
    if (!file.Open(check.path, FPGA_MAX_IMAGE)) {
        check.code = GetLastError() != 0 ? GetLastError() : EIO;
        check.reason = check.code == EFBIG
                           ? "the image holds " + std::to_string(check.size) + " bytes, more than the " +
                                 std::to_string(FPGA_MAX_IMAGE) + " an FPGA load can carry"
                           : SystemReason(check.code);
        return;
    }
    if (file.GetBytes().empty()) {
        check.code = ENODATA;
        check.reason = "the image is empty";
    }
}

void CheckConfiguration(FileCheck& check) {
    CMemorySettingsBackend settings;
    CModel model(settings, J3MachineFactory());
    // Any known serial number makes the reader take the file's serial number line apart too.
    model.SerialNumber.Set(0);
    IConfigRestoreStateMachine* machine = model.CreateConfigRestoreMachine();
    CConfigurationFileReader reader(model, RestoreSink(machine));
    if (const DWORD result = reader.ReadConfigurationFile(check.path); result != 0) {
        check.code = result;
        check.reason = OneLine(DescribeConfigReadFailure(reader, result, check.path).text);
        return;
    }
    check.serialNumber = reader.GetFileSerialNumber();
}

}  // namespace

const char* KindName(FileCheck::Kind kind) { return TextsOf(kind).name; }

const char* KindKey(FileCheck::Kind kind) { return TextsOf(kind).key; }

FileCheck::Kind KindFromName(const std::string& path, int* slot) {
    const CFirmwareFilesJ3 rules(nullptr);
    *slot = -1;
    if (rules.IsMcuFile(path)) return FileCheck::Kind::Mcu;
    if (rules.IsSvgaFile(path)) return FileCheck::Kind::Svga;
    if (const int s = rules.GetFpgaSlot(path); s >= 0) {
        *slot = s;
        return FileCheck::Kind::Fpga;
    }
    if (EqualsNoCase(GetExtension(path), ".J3Config")) return FileCheck::Kind::Configuration;
    return FileCheck::Kind::Unknown;
}

FileCheck CheckFile(const std::string& path, FileCheck::Kind wanted, int wantedSlot) {
    FileCheck check;
    check.path = path;
    check.kind = KindFromName(path, &check.slot);
    check.revision = GetRevision(path);
    const std::string name(GetNamePart(path));
    if (wanted != FileCheck::Kind::Unknown && check.kind != wanted) {
        check.reason =
            check.kind == FileCheck::Kind::Unknown
                ? name + " is named for no kind of file; " + KindName(wanted) + " is named " + NameRule(wanted)
                : name + " is named as " + KindName(check.kind) + ", not as " + KindName(wanted);
        return check;
    }
    if (check.kind == FileCheck::Kind::Unknown) {
        check.reason = name +
                       " is named for no kind of file (j3mNNNN.hex MCU, j3sNNNN.hex SVGA, j3fS_NNNN.bin FPGA, "
                       "NAME.J3Config configuration)";
        return check;
    }
    if (wantedSlot >= 0 && check.slot != wantedSlot) {
        check.reason =
            name + " is named for FPGA slot " + std::to_string(check.slot) + ", not slot " + std::to_string(wantedSlot);
        return check;
    }
    // Firmware is verified against the revision its name carries: a name without one cannot be.
    if (check.kind != FileCheck::Kind::Configuration && check.revision == 0) {
        check.reason = name + " carries no revision in its name";
        return check;
    }
    // Never open anything but a regular file: a FIFO would block, a device would be read.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        check.code = static_cast<DWORD>(errno);
        check.reason = SystemReason(check.code);
        return check;
    }
    if (!S_ISREG(st.st_mode)) {
        check.code = EINVAL;
        check.reason = path + " is not a regular file";
        return check;
    }
    check.size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<DWORD>(st.st_size);
    switch (check.kind) {
        case FileCheck::Kind::Mcu:
            CheckHex(check, MCU_IMAGE_LOW, MCU_IMAGE_HIGH, MCU_IMAGE_FILL);
            break;
        case FileCheck::Kind::Svga:
            CheckHex(check, SVGA_IMAGE_LOW, SVGA_IMAGE_HIGH, SVGA_IMAGE_FILL);
            break;
        case FileCheck::Kind::Fpga:
            CheckFpga(check);
            break;
        default:
            CheckConfiguration(check);
            break;
    }
    return check;
}

std::string CheckWritableTarget(const std::string& path) {
    namespace fs = std::filesystem;
    if (path.empty()) return "no file name given";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return path + " is a folder, not a file";
        if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
        if (::access(path.c_str(), W_OK) != 0) return path + " cannot be replaced: " + SystemReason(errno);
    } else if (errno != ENOENT) {
        return path + ": " + SystemReason(static_cast<DWORD>(errno));
    }
    // The file is written beside its target (through a symbolic link, beside the file it names).
    std::error_code ec;
    fs::path folder = fs::weakly_canonical(fs::absolute(path, ec), ec).parent_path();
    if (ec || folder.empty()) folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    const std::string dir = folder.string();
    if (::stat(dir.c_str(), &st) != 0) return "the folder " + dir + " does not exist";
    if (!S_ISDIR(st.st_mode)) return dir + " is not a folder";
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    const int error = errno;
    // File systems without unnamed temporaries: the permission bits must do.
    if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
        if (::access(dir.c_str(), W_OK | X_OK) == 0) return {};
        return "no file can be written in the folder " + dir + ": " + SystemReason(static_cast<DWORD>(errno));
    }
    return "no file can be written in the folder " + dir + ": " + SystemReason(static_cast<DWORD>(error));
}
