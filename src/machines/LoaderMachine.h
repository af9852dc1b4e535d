#pragma once
#include <algorithm>
#include <string>
#include <utility>

#include "engine/ILoaderStateMachine.h"
#include "engine/StateHost.h"
#include "model/MessageTable.h"
#include "model/Messages.h"
#include "model/StringTable.h"

// What the three loaders share: the firmware retry limit taken when the machine is built, the
// retry statistics the dialog prints, the dialog that shows their log, and the revision check.
template <class T>
class CLoaderMachine : public CStateMachine<T, ILoaderStateMachine> {
public:
    CLoaderMachine(T* self, CModel& model, UINT_PTR timerId, std::string itemName)
        : CStateMachine<T, ILoaderStateMachine>(self, model, timerId),
          m_firmwareRetryLimit(model.FirmwareLoadRetryLimit.m_value),
          m_itemName(std::move(itemName)) {}

    std::string GetName() const override { return m_itemName; }
    unsigned GetHighestRetries() const override { return m_highestRetries; }
    unsigned GetTotalRetries() const override { return m_totalRetries; }
    void OnTrace(const std::string& text) override {
        if (m_dialog != 0) SendTextMessage(m_dialog, WM_LOADER_LOG, text);
    }

    // Used by the states.
    DWORD& FillBytes() { return m_fillBytes; }
    DWORD FirmwareRetryLimit() const { return m_firmwareRetryLimit; }
    const std::string& ItemName() const { return m_itemName; }
    void CountRetries(DWORD retries) {
        m_highestRetries = std::max(m_highestRetries, retries);
        m_totalRetries += retries;
    }

protected:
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
