/*
 * Carries out a firmware send from start to end: it asks CFirmwareChoices about each item just
 * before its turn, hands the file to the model, lets the host run the loader and notes the result.
 * The MCU goes first because its new revision decides whether the SVGA controller and the FPGA
 * slots can be reached at all. Whatever happened in between, the end is the same: link speed
 * restored, contact renewed if needed, host told, elapsed time shown.
 */
#include "frontend/FirmwareSender.h"

#include "platform/Window.h"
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
    CSendingFlag(const CSendingFlag&) = delete;
    CSendingFlag& operator=(const CSendingFlag&) = delete;

private:
    bool& m_flag;
};

}  // namespace

bool SendOutcome::Succeeded() const {
    // An empty list with the files present counts as success: there was simply nothing to send.
    if (missingFiles) return false;
    for (const SentItem& s : sent)
        if (!s.succeeded) return false;
    return true;
}

void CFirmwareSender::SetLinkSpeed(DWORD bitsPerSecond) {
    if (bitsPerSecond == 0 || bitsPerSecond == m_model.m_port.GetSpeed()) return;
    m_host.LogActivity(Format(IDS_CHANGE_SPEED, bitsPerSecond), true);
    // The unit is asked first, while both ends still share the old speed. Once the port has
    // changed, a request would go out at a speed the unit is not listening at.
    m_model.RequestUnitSpeed(bitsPerSecond);
    m_model.ChangePortSpeed(bitsPerSecond);
}

// The file must be in the model before RunLoader, because the host is given only the kind and the
// slot. Returns the host's verdict on the load.
bool CFirmwareSender::SendItem(FirmwareItem item) {
    const CFirmwareChoices choices(m_model, m_files);
    const CRevisionedFileName& file = choices.File(item);
    if (item == FirmwareItem::Mcu) {
        m_model.McuFirmwareFile.Set(file);
    } else if (item == FirmwareItem::Svga) {
        m_model.SvgaFirmwareFile.Set(file);
    } else {
        m_model.FpgaFirmwareFiles.Set(static_cast<size_t>(ItemSlot(item)), file);
    }
    return m_host.RunLoader(ItemLoaderKind(item), ItemSlot(item));
}

SendOutcome CFirmwareSender::Send(SendMode mode) {
    // Cleared by its destructor on return, so IsSending() is still true while SendEnded() runs.
    const CSendingFlag sending(m_sending);
    SendOutcome outcome;
    const DWORD start = GetTickCount();
    DWORD savedSpeed = m_model.m_port.GetSpeed();
    // Holds references, not values, so one object serves the whole send and sees the revisions
    // each load leaves behind.
    const CFirmwareChoices choices(m_model, m_files);

    if (!m_files.HasRequiredFiles()) {
        outcome.missingFiles = true;
        m_host.ShowError(LoadString(IDS_FIRMWARE_FILE_MISSING));
    } else {
        std::string unexpected;
        if (choices.ShouldSend(FirmwareItem::Mcu, mode, &unexpected)) {
            m_host.DisplayVerboseStatus(Format(IDS_SENDING_FROM, m_model.FirmwareFolder.m_value));
            const bool wasInBootLoader = m_model.FirmwareStatus.m_value == CModelBase::FIRMWARE_BOOT_LOADER;
            const bool ok = SendItem(FirmwareItem::Mcu);
            outcome.sent.push_back({FirmwareItem::Mcu, ok});
            // A unit freed from its boot loader now runs at its firmware's own speed.
            if (ok && wasInBootLoader) savedSpeed = m_model.m_port.GetSpeed();
        } else if (!unexpected.empty()) {
            // Filled only when the MCU was refused because another device answered.
            m_host.LogActivity(unexpected, false);
        }

        // A failed SVGA load or a failed slot ends the FPGA loads, since the remaining slots
        // depend on the same path. A failed MCU load does not clear it; the later items are then
        // judged by the model's values.
        bool fpgaDue = true;
        if (choices.ShouldSend(FirmwareItem::Svga, mode)) {
            SetLinkSpeed(kLoaderSpeed);
            const bool ok = SendItem(FirmwareItem::Svga);
            outcome.sent.push_back({FirmwareItem::Svga, ok});
            if (!ok) {
                m_host.ShowError(Format(IDS_NOT_RESPONDING, m_model.GetDeviceName()));
                fpgaDue = false;
            }
        }
        for (int slot = 0; fpgaDue && slot < FPGA_SLOT_COUNT; ++slot) {
            const FirmwareItem item = FpgaItem(slot);
            if (!choices.ShouldSend(item, mode)) continue;
            // Does nothing when the SVGA load or an earlier slot has already moved the link to
            // this speed.
            SetLinkSpeed(kLoaderSpeed);
            const bool ok = SendItem(item);
            outcome.sent.push_back({item, ok});
            if (!ok) {
                m_host.ShowError(Format(IDS_NOT_RESPONDING, m_model.GetDeviceName()));
                fpgaDue = false;
            }
        }
    }

    // Also reached after a failure or when nothing was sent; it does nothing if the speed never
    // changed.
    SetLinkSpeed(savedSpeed);
    if (m_model.FirmwareStatus.m_value != CModelBase::FIRMWARE_RUNNING && m_model.m_pContactMachine)
        m_model.m_pContactMachine->Connect();
    m_host.SendEnded();
    // Rounds to the nearest second: 12499 ms gives 12 and 12500 ms gives 13. The unsigned
    // subtraction stays right when the tick counter wraps during the send.
    outcome.elapsedSeconds = (GetTickCount() - start + 500) / 1000;
    m_host.DisplayStatus(Format(IDS_ELAPSED_TIME, outcome.elapsedSeconds));
    m_host.DisplayStatus(LoadString(IDS_READY));
    return outcome;
}
