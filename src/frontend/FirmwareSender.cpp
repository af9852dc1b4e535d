/*
 * Runs a whole firmware send, from choosing the items to the closing report. Send plans the items
 * and checks their files before a byte goes out, then walks the rows in order, asking ShouldSend
 * again for each because an earlier load can change the revisions it depends on. SendItem puts the
 * file into the model and has the host run the loader. The first refusal or failed load stops the
 * walk. Whatever the end, the old line speed is restored, contact is started again if the firmware
 * is not running, and the host is told; FailureReport words a stopped send.
 */
#include "frontend/FirmwareSender.h"

#include <algorithm>

#include "frontend/LoaderRunEnd.h"
#include "frontend/ResultReport.h"
#include "frontend/ServiceJob.h"
#include "platform/Window.h"
#include "text/ErrorText.h"
#include "text/Format.h"
#include "text/StringTable.h"

namespace {

// The loaders' own line speed: every SVGA and FPGA load runs at it.
constexpr DWORD kLoaderSpeed = 38400;

// Clears the flag at the end of a send, however it ends.
class CSendingFlag {
public:
    explicit CSendingFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~CSendingFlag() { m_flag = false; }
    // A copy would clear the flag when it went, while the send was still running.
    CSendingFlag(const CSendingFlag&) = delete;
    CSendingFlag& operator=(const CSendingFlag&) = delete;

private:
    bool& m_flag;
};

bool IsKnownRevision(WORD revision) {
    return revision != 0 && revision != REVISION_NOT_AVAILABLE && revision != REVISION_LOADING;
}

// Error texts end in a line break; in a list they stand on one line.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A send refused before its first byte is kept in the service history as what was tried.
void RecordRefusedLoad(CModel& model, FirmwareItem item, const FileCheck& check) {
    CServiceJob job(model, "load");
    job.SetLoad(ItemLoaderKind(item), ItemSlot(item), check.path);
    job.Refuse(check.reason);
}

bool Contains(const std::vector<FirmwareItem>& items, FirmwareItem item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

std::string ItemNames(const std::vector<FirmwareItem>& items) {
    std::string out;
    for (FirmwareItem item : items) out += (out.empty() ? "" : ", ") + ItemRowName(item);
    return out;
}

// An item the MCU load could make due: it reads the SVGA and FPGA revisions again, and a unit
// freed from its boot loader reports them for the first time.
bool MayFollowMcu(const CFirmwareChoices& choices, const CModel& model, FirmwareItem item, SendMode mode) {
    if (!choices.HasFile(item)) return false;
    const WORD svga = model.SvgaRevision.Get();
    // The FPGA slots are reached through the SVGA controller, so one reported as not available
    // rules them out. A revision of 0 does not: the MCU load may still bring a real one.
    if (IsFpgaItem(item) && svga == REVISION_NOT_AVAILABLE) return false;
    if (item == FirmwareItem::Svga && svga == REVISION_NOT_AVAILABLE && mode != SendMode::Checked) return false;
    if (mode == SendMode::Checked) return choices.IsChecked(item);
    if (mode == SendMode::All) return true;
    // An unknown revision may turn out older once it is read, so the file is checked in advance.
    return choices.IsNewer(item) || !IsKnownRevision(choices.InstalledRevision(item));
}

FileCheck::Kind CheckKind(FirmwareItem item) {
    if (item == FirmwareItem::Mcu) return FileCheck::Kind::Mcu;
    if (item == FirmwareItem::Svga) return FileCheck::Kind::Svga;
    return FileCheck::Kind::Fpga;
}

}  // namespace

FileCheck CheckItemFile(FirmwareItem item, const CRevisionedFileName& file) {
    // Items other than FPGA slots pass -1, as ItemSlot would give 0 for them and so name a real
    // slot.
    return CheckFile(file.path, CheckKind(item), IsFpgaItem(item) ? ItemSlot(item) : -1);
}

std::string RefusedFileText(const FileCheck& check) {
    return Format(IDS_FILE_REFUSED,
                  KindName(check.kind == FileCheck::Kind::Unknown ? FileCheck::Kind::Mcu : check.kind), check.path,
                  check.reason);
}

bool SendOutcome::Succeeded() const {
    // A send that found nothing due has an empty list and counts as succeeded.
    if (missingFiles || refused) return false;
    for (const SentItem& s : sent)
        if (!s.succeeded) return false;
    return true;
}

void CFirmwareSender::SetLinkSpeed(DWORD bitsPerSecond) {
    // 0 and the speed already in use need no change, so callers may ask before each load.
    if (bitsPerSecond == 0 || bitsPerSecond == m_model.m_port.GetSpeed()) return;
    m_host.LogActivity(Format(IDS_CHANGE_SPEED, bitsPerSecond), true);
    // The unit is asked while the port still runs at the old speed; the port follows after.
    m_model.RequestUnitSpeed(bitsPerSecond);
    m_model.ChangePortSpeed(bitsPerSecond);
}

std::vector<FirmwareItem> CFirmwareSender::PlannedItems(SendMode mode) const {
    const CFirmwareChoices choices(m_model, m_files);
    std::vector<FirmwareItem> items;
    const bool mcuDue = choices.ShouldSend(FirmwareItem::Mcu, mode);
    if (mcuDue) items.push_back(FirmwareItem::Mcu);
    // Items still blocked by an old MCU are planned along with its load. With MCU 105 due and Send
    // All, ShouldSend refuses the SVGA, yet it is planned because the MCU load may lift the
    // revision to 110 or more.
    for (int row = 1; row < FIRMWARE_ITEM_COUNT; ++row) {
        const FirmwareItem item = ItemAt(row);
        if (choices.ShouldSend(item, mode) || (mcuDue && MayFollowMcu(choices, m_model, item, mode)))
            items.push_back(item);
    }
    return items;
}

LoaderRunResult CFirmwareSender::SendItem(FirmwareItem item) {
    const CFirmwareChoices choices(m_model, m_files);
    const CRevisionedFileName& file = choices.File(item);
    // RunLoader gets a kind and a slot but no path, so the file must be in the model first.
    if (item == FirmwareItem::Mcu) {
        m_model.McuFirmwareFile.Set(file);
    } else if (item == FirmwareItem::Svga) {
        m_model.SvgaFirmwareFile.Set(file);
    } else {
        m_model.FpgaFirmwareFiles.Set(static_cast<size_t>(ItemSlot(item)), file);
    }
    return m_host.RunLoader(ItemLoaderKind(item), ItemSlot(item));
}

// A row still marked as loading after a run goes back to 0, the value for not known, so that the
// next ShouldSend does not compare with the marker.
void CFirmwareSender::ForgetLoadingRevisions() {
    if (m_model.McuRevision.Get() == REVISION_LOADING) m_model.McuRevision.Set(0);
    if (m_model.SvgaRevision.Get() == REVISION_LOADING) m_model.SvgaRevision.Set(0);
    for (size_t slot = 0; slot < static_cast<size_t>(FPGA_SLOT_COUNT); ++slot)
        if (m_model.FpgaRevisions.Get(slot) == REVISION_LOADING) m_model.FpgaRevisions.Set(slot, 0);
}

std::string CFirmwareSender::FailureReport(const SendOutcome& outcome, bool dataSent) const {
    std::vector<FirmwareItem> done;
    for (const SentItem& s : outcome.sent)
        if (s.succeeded) done.push_back(s.item);
    std::vector<std::string> lines;
    const SentItem* failed = nullptr;
    // Send stops at the first failure, so a failed item can only be the last one. After an MCU
    // loaded and an SVGA failed, with FPGA 0 planned, the lines are: stopped at SVGA, sent MCU,
    // the SVGA error, not sent FPGA 0, and the unit's state.
    if (!outcome.sent.empty() && !outcome.sent.back().succeeded) failed = &outcome.sent.back();
    if (outcome.refused) {
        lines.push_back(RefusedFileText(*outcome.refused));
        if (done.empty()) lines.push_back(LoadString(IDS_SEND_NOTHING_SENT));
    } else if (failed != nullptr) {
        lines.push_back(Format(IDS_SEND_STOPPED_AT, m_model.GetDeviceName(), ItemRowName(failed->item)));
    }
    if (!done.empty()) lines.push_back(Format(IDS_SEND_SENT, ItemNames(done)));
    if (failed != nullptr)
        lines.push_back(Format(IDS_SEND_FAILED_ITEM, ItemRowName(failed->item), OneLine(ResultLine(failed->result))));
    // When a refusal came before anything was sent, the line above has said so and the list is
    // left out.
    if (!outcome.notSent.empty() && !(outcome.refused && done.empty()))
        lines.push_back(Format(IDS_SEND_NOT_SENT, ItemNames(outcome.notSent)));
    if (failed != nullptr) lines.push_back(UnitStateAfterFailedLoad(failed->item, failed->result, dataSent));
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\r\n") + line;
    return text;
}

SendOutcome CFirmwareSender::Send(SendMode mode) {
    const CSendingFlag sending(m_sending);
    SendOutcome outcome;
    const DWORD start = GetTickCount();
    DWORD savedSpeed = m_model.m_port.GetSpeed();
    // Reads the model through references, so later answers include what earlier loads read back.
    const CFirmwareChoices choices(m_model, m_files);
    bool dataSent = false;

    if (!m_files.HasRequiredFiles()) {
        outcome.missingFiles = true;
        m_host.ShowError(LoadString(IDS_FIRMWARE_FILE_MISSING));
    } else {
        // Every file the send may load is read and checked before the first byte goes out: a
        // file refused halfway would leave the unit with part of the chain.
        std::vector<FirmwareItem> plan = PlannedItems(mode);
        for (FirmwareItem item : plan) {
            FileCheck check = CheckItemFile(item, choices.File(item));
            if (check.Passed()) continue;
            // Must come before the move below, which takes the check's path and reason away.
            RecordRefusedLoad(m_model, item, check);
            outcome.refused = std::move(check);
            break;
        }
        bool stopped = outcome.refused.has_value();
        for (int row = 0; !stopped && row < FIRMWARE_ITEM_COUNT; ++row) {
            const FirmwareItem item = ItemAt(row);
            std::string unexpected;
            if (!choices.ShouldSend(item, mode, item == FirmwareItem::Mcu ? &unexpected : nullptr)) {
                if (!unexpected.empty()) m_host.LogActivity(unexpected, false);
                continue;
            }
            // Due only on what an earlier load read back: checked now, still before any of it goes out.
            if (!Contains(plan, item)) {
                // Added before the check, so that a refused item still appears among those not
                // sent.
                plan.push_back(item);
                if (FileCheck check = CheckItemFile(item, choices.File(item)); !check.Passed()) {
                    RecordRefusedLoad(m_model, item, check);
                    outcome.refused = std::move(check);
                    stopped = true;
                    break;
                }
            }
            const bool wasInBootLoader = m_model.FirmwareStatus.Get() == CModelBase::FIRMWARE_BOOT_LOADER;
            if (item == FirmwareItem::Mcu)
                m_host.DisplayVerboseStatus(Format(IDS_SENDING_FROM, m_model.FirmwareFolder.Get()));
            else
                SetLinkSpeed(kLoaderSpeed);
            const LoaderRunResult load = SendItem(item);
            ForgetLoadingRevisions();
            outcome.sent.push_back({item, load.Succeeded(), load.result});
            if (!load.Succeeded()) {
                dataSent = load.dataSent;
                stopped = true;
            }
            // A unit freed from its boot loader now runs at its firmware's own speed.
            if (load.Succeeded() && item == FirmwareItem::Mcu && wasInBootLoader)
                savedSpeed = m_model.m_port.GetSpeed();
        }
        // What the stop kept from the unit: the planned items after the last one loaded.
        if (stopped) {
            // The last entry sent is the one that failed or the last that succeeded; neither
            // belongs in the list. If the SVGA, row 1, failed from a plan of rows 0 to 3, rows 2
            // and 3 remain. With nothing sent, -1 lets the whole plan through.
            const int lastRow = outcome.sent.empty() ? -1 : static_cast<int>(outcome.sent.back().item);
            std::sort(plan.begin(), plan.end());
            for (FirmwareItem item : plan)
                if (static_cast<int>(item) > lastRow) outcome.notSent.push_back(item);
        }
    }

    // Runs after a failure too; if the speed was never changed, nothing is sent.
    SetLinkSpeed(savedSpeed);
    if (m_model.FirmwareStatus.Get() != CModelBase::FIRMWARE_RUNNING && m_model.m_pContactMachine) {
        m_model.m_pContactMachine->Connect();
        outcome.contactStarted = true;
    }
    m_host.SendEnded();
    // Rounds to the nearest second: 1499 ms gives 1 and 1500 ms gives 2. The unsigned difference
    // stays right if the tick count wraps once.
    outcome.elapsedSeconds = (GetTickCount() - start + 500) / 1000;
    if (outcome.Succeeded()) {
        std::vector<FirmwareItem> done;
        for (const SentItem& s : outcome.sent) done.push_back(s.item);
        if (!done.empty()) m_host.DisplayStatus(Format(IDS_SEND_DONE, m_model.GetDeviceName(), ItemNames(done)));
        m_host.DisplayStatus(Format(IDS_ELAPSED_TIME, outcome.elapsedSeconds));
        m_host.DisplayStatus(LoadString(IDS_READY));
    } else {
        m_host.DisplayStatus(Format(IDS_ELAPSED_TIME, outcome.elapsedSeconds));
        // Never "Ready" after a failure: the end stands on the status line and in its box.
        if (!outcome.missingFiles) {
            outcome.report = FailureReport(outcome, dataSent);
            m_host.ShowError(outcome.report);
        }
    }
    return outcome;
}
