/*
 * Decides what a firmware send may load by comparing the model's installed revisions with the
 * files found in the firmware folder. CFirmwareChoices keeps references to both and caches
 * nothing, so the same object gives new answers as the revisions change. The rows form a chain:
 * the SVGA controller counts only behind an MCU new enough to pass data on, and the FPGA slots
 * only behind an SVGA controller with a known revision. ShouldSend applies that chain for a send,
 * IsBoxEnabled and IsAnythingNewer for the page. The free functions at the end word the texts and
 * settle folder changes.
 */
#include "frontend/FirmwareChoices.h"

#include <cctype>
#include <cerrno>

#include "frontend/ResultReport.h"
#include "model/RevisionedFileName.h"
#include "text/Format.h"
#include "text/StringTable.h"

namespace {

// The lowest MCU firmware that can pass data on to the SVGA controller and its FPGA slots.
constexpr WORD kFirstMcuWithSvga = 110;

std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

std::string ItemRowName(FirmwareItem item) {
    if (item == FirmwareItem::Mcu) return "MCU";
    if (item == FirmwareItem::Svga) return "SVGA";
    return Format("FPGA %d", ItemSlot(item));
}

// Without the mode button the send came from the other button, and the advanced mode plays no
// part.
SendMode GetSendMode(bool modeButton, bool advancedMode) {
    if (!modeButton) return SendMode::Newer;
    return advancedMode ? SendMode::Checked : SendMode::All;
}

// 0, not available and loading are markers, not revisions, and must be ruled out before a value is
// taken as what the unit runs.
bool CFirmwareChoices::IsKnownRevision(WORD revision) {
    return revision != 0 && revision != REVISION_NOT_AVAILABLE && revision != REVISION_LOADING;
}

const CRevisionedFileName& CFirmwareChoices::File(FirmwareItem item) const {
    if (item == FirmwareItem::Mcu) return m_files.GetMcuFile();
    if (item == FirmwareItem::Svga) return m_files.GetSvgaFile();
    return m_files.GetFpgaFile(ItemSlot(item));
}

WORD CFirmwareChoices::InstalledRevision(FirmwareItem item) const {
    if (item == FirmwareItem::Mcu) return m_model.McuRevision.Get();
    if (item == FirmwareItem::Svga) return m_model.SvgaRevision.Get();
    return m_model.FpgaRevisions.Get(static_cast<size_t>(ItemSlot(item)));
}

std::string CFirmwareChoices::AvailableText(FirmwareItem item) const {
    const CRevisionedFileName& file = File(item);
    if (file.path.empty()) return LoadString(IDS_FILE_MISSING);
    // A revision holds both parts in one number: 1203 gives "12.03".
    return Format("%02u.%02u", file.revision / 100u, file.revision % 100u);
}

bool CFirmwareChoices::IsChecked(FirmwareItem item) const {
    if (item == FirmwareItem::Mcu) return m_model.LoadMcu.Get() != 0;
    if (item == FirmwareItem::Svga) return m_model.LoadSvga.Get() != 0;
    return m_model.LoadFpga.Get(static_cast<size_t>(ItemSlot(item))) != 0;
}

bool CFirmwareChoices::IsBoxEnabled(FirmwareItem item) const {
    if (!HasFile(item)) return false;
    if (item == FirmwareItem::Mcu) return true;
    // A revision of 0, not yet known, also falls below the limit and keeps the box disabled.
    if (m_model.McuRevision.Get() < kFirstMcuWithSvga) return false;
    if (item == FirmwareItem::Svga) return true;
    return IsKnownRevision(m_model.SvgaRevision.Get());
}

bool CFirmwareChoices::IsNewer(FirmwareItem item) const {
    if (!HasFile(item)) return false;
    const WORD installed = InstalledRevision(item);
    // Not available is 9999 and would compare as higher than a file's 1204, so it is tested first;
    // 0 counts as older. With 1203 installed, a file of 1204 is newer and one of 1203 is not.
    return installed == REVISION_NOT_AVAILABLE || installed < File(item).revision;
}

bool CFirmwareChoices::IsSendingPossible() const {
    // A unit waiting in its boot loader passes without a known revision, so it can still be
    // loaded.
    return m_files.HasRequiredFiles() && m_model.IsExpectedDevice() &&
           (IsKnownRevision(m_model.McuRevision.Get()) ||
            m_model.FirmwareStatus.Get() == CModelBase::FIRMWARE_BOOT_LOADER);
}

bool CFirmwareChoices::IsAnythingNewer() const {
    if (IsNewer(FirmwareItem::Mcu)) return true;
    // IsNewer is true for a controller that is not available, so without this test a missing SVGA
    // would keep reporting something newer.
    if (!m_files.HasSvgaFile() || m_model.McuRevision.Get() < kFirstMcuWithSvga ||
        m_model.SvgaRevision.Get() == REVISION_NOT_AVAILABLE)
        return false;
    if (IsNewer(FirmwareItem::Svga)) return true;
    if (!IsKnownRevision(m_model.SvgaRevision.Get())) return false;
    for (int slot = 0; slot < FPGA_SLOT_COUNT; ++slot)
        if (IsBoxEnabled(FpgaItem(slot)) && IsNewer(FpgaItem(slot))) return true;
    return false;
}

bool CFirmwareChoices::IsModeButtonEnabled() const {
    if (!IsSendingPossible()) return false;
    if (!AdvancedMode()) return true;
    // A check left on a row whose box is disabled does not count.
    for (int row = 0; row < FIRMWARE_ITEM_COUNT; ++row)
        if (IsChecked(ItemAt(row)) && IsBoxEnabled(ItemAt(row))) return true;
    return false;
}

// The refusals that hold in every mode come first, then the mode decides. With MCU 105 installed,
// a file for the SVGA is refused in each mode, because 105 is below 110.
bool CFirmwareChoices::ShouldSend(FirmwareItem item, SendMode mode, std::string* unexpectedLine) const {
    if (!HasFile(item)) return false;
    const WORD mcu = m_model.McuRevision.Get();
    if (item != FirmwareItem::Mcu && mcu < kFirstMcuWithSvga) return false;
    if (IsFpgaItem(item) && !IsKnownRevision(m_model.SvgaRevision.Get())) return false;
    const bool statusKnown = m_model.FirmwareStatus.Get() != CModelBase::FIRMWARE_UNKNOWN;
    if (statusKnown && !m_model.IsExpectedDevice()) {
        // The line is filled for the MCU alone, so one send names the device once.
        if (item == FirmwareItem::Mcu && unexpectedLine != nullptr)
            *unexpectedLine = Format("Unexpected device %u\n", static_cast<DWORD>(m_model.Device.Get()));
        return false;
    }
    // A unit whose status is not known is sent all it could take, but only by "Send All": the
    // checked items and the newer ones stay what the user chose.
    if (mode == SendMode::Checked) return IsChecked(item) && IsBoxEnabled(item);
    if (!statusKnown && mode == SendMode::All) return true;
    // An SVGA controller that is not there takes nothing unless the user checked it.
    if (item == FirmwareItem::Svga && m_model.SvgaRevision.Get() == REVISION_NOT_AVAILABLE) return false;
    return mode == SendMode::All || IsNewer(item);
}

bool CFirmwareChoices::ShouldOfferReleaseNotes(bool subscribing, bool sending) const {
    return m_model.Initialized.Get() != 0 && !subscribing && !sending && IsKnownRevision(m_model.McuRevision.Get()) &&
           m_model.IsExpectedDevice() && IsAnythingNewer();
}

std::string ModeButtonText(bool advancedMode) {
    return LoadString(advancedMode ? IDS_SEND_CHECKED_ITEMS : IDS_SEND_ALL_FIRMWARE);
}

std::string ModeButtonTip(bool advancedMode) {
    return LoadString(advancedMode ? IDS_TIP_SEND_CHECKED : IDS_TIP_SEND_ALL);
}

std::string LoadBoxTip(FirmwareItem item) {
    if (item == FirmwareItem::Mcu) return LoadString(IDS_TIP_LOAD_MCU);
    if (item == FirmwareItem::Svga) return LoadString(IDS_TIP_LOAD_SVGA);
    return LoadString(IDS_TIP_LOAD_FPGA);
}

std::string FirmwareFolderWarning(const CFirmwareFiles& files, const std::string& deviceName) {
    const CResult& listing = files.ListingResult();
    if (listing.IsFailure()) {
        // The code is an errno value only for a system failure, so the kind is tested with it.
        const bool gone = listing.kind == ResultKind::System && (listing.code == ENOENT || listing.code == ENOTDIR);
        // "Does not contain the required files" would send the user looking for files in a
        // folder that is not there.
        if (gone) return Format(IDS_FIRMWARE_FOLDER_GONE, listing.subject, deviceName);
        return Format(IDS_FIRMWARE_FOLDER_UNREADABLE, ResultText(listing), deviceName);
    }
    if (!files.HasRequiredFiles()) return FormatMissingFirmwareText(deviceName);
    return {};
}

std::optional<std::string> ChosenFolder(const std::string& chosen, const std::string& current) {
    // Letter case alone makes no change: "/FW/j3" against "/fw/J3" gives nothing to set.
    if (EqualsNoCase(chosen, current)) return std::nullopt;
    return chosen;
}

std::optional<std::string> FolderFromEdit(const std::string& typed, const std::string& current) {
    return ChosenFolder(Trim(typed), current);
}

bool ApplyFirmwareFolder(CModel& model, const std::string& folder) {
    // Setting an equal folder would fire the change event for nothing, so the test comes first.
    const std::optional<std::string> changed = ChosenFolder(folder, model.FirmwareFolder.Get());
    if (!changed) return false;
    model.FirmwareFolder.Set(*changed);
    return true;
}
