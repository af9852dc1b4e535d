#pragma once
#include <optional>
#include <string>

#include "files/FirmwareFiles.h"
#include "model/Model.h"

// The seven rows of the Firmware page: the MCU, the SVGA controller and the five FPGA slots.
enum class FirmwareItem { Mcu, Svga, Fpga0, Fpga1, Fpga2, Fpga3, Fpga4 };
constexpr int FIRMWARE_ITEM_COUNT = 7;

constexpr FirmwareItem FpgaItem(int slot) {
    return static_cast<FirmwareItem>(static_cast<int>(FirmwareItem::Fpga0) + slot);
}
constexpr FirmwareItem ItemAt(int row) { return static_cast<FirmwareItem>(row); }
constexpr bool IsFpgaItem(FirmwareItem item) { return item >= FirmwareItem::Fpga0; }
// 0-4 for an FPGA row, 0 for the others.
constexpr int ItemSlot(FirmwareItem item) {
    return IsFpgaItem(item) ? static_cast<int>(item) - static_cast<int>(FirmwareItem::Fpga0) : 0;
}
// The loader kind of CModel::CreateLoaderMachine.
constexpr int ItemLoaderKind(FirmwareItem item) {
    return item == FirmwareItem::Mcu    ? CModel::LOADER_MCU
           : item == FirmwareItem::Svga ? CModel::LOADER_SVGA
                                        : CModel::LOADER_FPGA;
}
// The row a loader kind (CModel::LOADER_*) and FPGA slot load.
constexpr FirmwareItem LoaderItem(int kind, int slot) {
    return kind == CModel::LOADER_MCU    ? FirmwareItem::Mcu
           : kind == CModel::LOADER_SVGA ? FirmwareItem::Svga
                                         : FpgaItem(slot);
}
// "MCU", "SVGA", "FPGA 0" ... as the page's rows are headed.
std::string ItemRowName(FirmwareItem item);

// How a send chooses its items: "Send All Firmware" (normal mode), "Send Checked Items"
// (advanced mode), or "Send All New Firmware".
enum class SendMode { All, Checked, Newer };
// The mode button sends all in normal mode and the checked items in advanced mode.
SendMode GetSendMode(bool modeButton, bool advancedMode);

// The Firmware page's decisions over the model's values and the page's file set, as they are at
// the moment of the call: what the rows show, which boxes and buttons are enabled and which
// items a send loads. The page and "j3cli firmware status" show and act on these.
class CFirmwareChoices {
public:
    CFirmwareChoices(const CModel& model, const CFirmwareFilesJ3& files) : m_model(model), m_files(files) {}

    // The file of a row: empty when the folder holds none.
    const CRevisionedFileName& File(FirmwareItem item) const;
    bool HasFile(FirmwareItem item) const { return !File(item).path.empty(); }
    WORD InstalledRevision(FirmwareItem item) const;
    // "??.??", " N/A ", "Loading" or "AB.CD" for what the unit runs.
    std::string InstalledText(FirmwareItem item) const { return FormatRevision(InstalledRevision(item)); }
    // "AB.CD" of the folder's file, or "Missing".
    std::string AvailableText(FirmwareItem item) const;
    // The row's "Load" value (LoadMcu, LoadSvga, LoadFpga[n]).
    bool IsChecked(FirmwareItem item) const;

    // The row's check box could be enabled (the page enables boxes only in advanced mode).
    bool IsBoxEnabled(FirmwareItem item) const;
    // There is a file for the row and the unit runs an older revision or reports none (9999).
    bool IsNewer(FirmwareItem item) const;
    // The folder has its required files, a J3 answered, and its MCU revision is known or it
    // waits in its boot loader.
    bool IsSendingPossible() const;
    // Some item a "Send All New Firmware" would look at is newer; the sending-possible part
    // is not included.
    bool IsAnythingNewer() const;
    bool IsSendNewEnabled() const { return IsSendingPossible() && IsAnythingNewer(); }
    bool IsModeButtonEnabled() const;

    // Whether a send in `mode` loads the item now. For the MCU of a device that is not a J3,
    // *unexpectedLine (when given) receives the activity-log line naming the device. A unit of
    // unknown status gets every item it could take from "Send All", and never an item that is
    // not checked or not newer from the other two.
    bool ShouldSend(FirmwareItem item, SendMode mode, std::string* unexpectedLine = nullptr) const;

    // The release-notes offer after a folder or firmware-status change: the main frame is
    // initialised, the page neither subscribes nor sends, a J3 with a known MCU revision
    // answered and something is newer.
    bool ShouldOfferReleaseNotes(bool subscribing, bool sending) const;

private:
    static bool IsKnownRevision(WORD revision);
    bool AdvancedMode() const { return m_model.AdvancedMode.Get() != 0; }

    const CModel& m_model;
    const CFirmwareFilesJ3& m_files;
};

// The mode button's text and tooltip follow the advanced mode.
std::string ModeButtonText(bool advancedMode);
std::string ModeButtonTip(bool advancedMode);
// The tooltip of a row's check box.
std::string LoadBoxTip(FirmwareItem item);

// What a refresh with the required-files check says of the folder as last scanned: that it is
// gone, that it cannot be read, or that it lacks the required files; empty when it has them.
std::string FirmwareFolderWarning(const CFirmwareFiles& files, const std::string& deviceName);

// The folder typed into the box becomes the firmware folder with its surrounding white space
// removed, and only when it differs from the current one in more than letter case: the new
// folder, or nothing to change.
std::optional<std::string> FolderFromEdit(const std::string& typed, const std::string& current);
// A folder chosen with "Default" or "Browse...": the new folder when it differs from the
// current one in more than letter case.
std::optional<std::string> ChosenFolder(const std::string& chosen, const std::string& current);
// Makes `folder` the model's firmware folder (its change event fires) when ChosenFolder allows;
// true when it changed.
bool ApplyFirmwareFolder(CModel& model, const std::string& folder);
