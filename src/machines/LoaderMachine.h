#pragma once
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "engine/CommandStates.h"
#include "engine/StateHost.h"
#include "model/ILoaderStateMachine.h"
#include "text/Hex.h"
#include "text/MessageTable.h"
#include "text/Messages.h"
#include "text/StringTable.h"

// Purges what the unit sent before and writes `bytes`; on failure the code is in m_result
// (never 0, so the run cannot end as a success).
template <class T>
bool WriteToUnit(CState<T>& state, std::span<const std::uint8_t> bytes) {
    CSerialPort& port = state.Model().m_port;
    if (port.PurgeReceive() && port.Write(bytes)) return true;
    CStateHost<T>& host = state.Host();
    host.m_result = host.PortFailure();
    return false;
}

// Sends a text command as the host's SendCommand does, except that a cancel, an earlier
// failure or a failed write ends the run through the state's own Finish(), so the loader
// states that replace it can say where the load stopped.
template <class T>
void SendOrFinish(CState<T>& state, const std::string& text, DWORD delay) {
    CStateHost<T>& host = state.Host();
    if (Failed(host.m_result)) {
        state.Finish();
        return;
    }
    host.m_response.clear();
    state.TraceSend(text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (!WriteToUnit(state, std::span<const std::uint8_t>(bytes, text.size()))) {
        state.Finish();
        return;
    }
    host.ArmTimer(delay);
}

// What the three loaders share: the firmware retry limit taken when the machine is built, the
// retry statistics the dialog prints, the dialog that shows their log, and the revision check.
template <class T>
class CLoaderMachine : public CStateMachine<T, ILoaderStateMachine> {
public:
    CLoaderMachine(T* self, CModel& model, UINT_PTR timerId, std::string itemName)
        : CStateMachine<T, ILoaderStateMachine>(self, model, timerId),
          m_firmwareRetryLimit(model.FirmwareLoadRetryLimit.Get()),
          m_itemName(std::move(itemName)) {}

    std::string GetName() const override { return m_itemName; }
    unsigned GetHighestRetries() const override { return m_highestRetries; }
    unsigned GetTotalRetries() const override { return m_totalRetries; }
    void OnTrace(const std::string& text) override {
        if (m_dialog != 0) SendTextMessage(m_dialog, WM_LOADER_LOG, text);
    }
    DWORD GetWaitLeftMs() const override {
        const auto* wait = dynamic_cast<const CDelayState<T>*>(this->m_currentState);
        if (wait == nullptr) return 0;
        const DWORD gone = GetTickCount() - this->m_sendTime;
        return gone >= wait->m_delay ? 0 : wait->m_delay - gone;
    }

    // Used by the states.
    DWORD& FillBytes() { return m_fillBytes; }
    DWORD FirmwareRetryLimit() const { return m_firmwareRetryLimit; }
    const std::string& ItemName() const { return m_itemName; }
    void CountRetries(DWORD retries) {
        m_highestRetries = std::max(m_highestRetries, retries);
        m_totalRetries += retries;
    }
    // A block or packet at `address` was taken: a retried one is reported and counted, and the
    // next starts without retries or fill.
    void OnBlockAccepted(DWORD& retries, DWORD address) {
        if (retries != 0) {
            if (m_fillBytes != 0)
                this->DisplayStatus(IDS_RETRY_SUCCESS_FILL, retries, address, m_fillBytes);
            else
                this->DisplayStatus(IDS_RETRY_SUCCESS, retries, address);
            CountRetries(retries);
            retries = 0;
        }
        m_fillBytes = 0;
    }
    // The load stops at the block or packet at `address`: where is said, its retries counted.
    void OnSendFailed(DWORD address, DWORD retries) {
        this->DisplayStatus(IDS_SEND_FAILED_AT, m_itemName, address);
        CountRetries(retries);
    }

protected:
    // Every loader's Start begins here: only a finished machine starts, and a run counts its
    // own retries and fill bytes, never the last run's. False while it runs.
    bool BeginRun(HWND dialog) {
        if (!this->IsFinishedState()) return false;
        m_dialog = dialog;
        m_highestRetries = 0;
        m_totalRetries = 0;
        m_fillBytes = 0;
        return true;
    }
    // Writes a whole block as the FPGA and SVGA loaders send it: traced as its size and then
    // 64 bytes of hexadecimal per line, then the block's timer. A failed write ends the run
    // without a line of its own (the port has reported it).
    void WriteBlock(std::span<const std::uint8_t> block, DWORD delay) {
        constexpr std::size_t kTraceBytesPerLine = 64;
        if (this->m_model->Trace.Get() != 0) {
            this->Trace("%s Send %d bytes", this->m_currentState->m_name, static_cast<int>(block.size()));
            for (std::size_t at = 0; at < block.size(); at += kTraceBytesPerLine)
                this->Trace("%s", HexBytes(block.subspan(at, std::min(kTraceBytesPerLine, block.size() - at))));
        }
        this->m_response.clear();
        if (!WriteToUnit(*this->m_currentState, block)) {
            this->m_currentState->Enter(&this->m_finalState);
            return;
        }
        this->ArmTimer(delay);
    }
    // The progress bar of a new run: 0 of `range`.
    void ResetProgress(DWORD range) {
        this->m_model->ProgressPosition.Set(0);
        this->m_model->ProgressRange.Set(range);
    }
    // A run that cannot begin (its file cannot be used) still ends as a MachineFinished with
    // the reason, for whoever waits for the end of the run.
    BOOL EndBeforeStart() {
        this->m_finalState.Initialize();
        this->m_finalState.Execute();
        return FALSE;
    }

    // The revision the file's name promised against the one the unit reports after the load.
    DWORD CompareRevisions(WORD fileRevision, WORD unitRevision, BOOL alwaysReport) {
        if (fileRevision == unitRevision && !alwaysReport) {
            this->DisplayStatus(IDS_VERIFICATION_SUCCEEDED, m_itemName);
            return 0;
        }
        this->DisplayStatus(IDS_LOADED_REVISION, m_itemName,
                            Format("%02u.%02u", fileRevision / 100u, fileRevision % 100u),
                            this->m_model->GetDeviceName(), FormatRevision(unitRevision));
        if (fileRevision == unitRevision) return 0;
        this->DisplayStatus(IDS_VERIFICATION_FAILED, m_itemName, m_itemName);
        return J3_E_REVISION_VERIFY_FAILED;
    }

    DWORD m_firmwareRetryLimit;
    DWORD m_highestRetries = 0;
    DWORD m_totalRetries = 0;
    DWORD m_fillBytes = 0;
    HWND m_dialog = 0;
    std::string m_itemName;
};
