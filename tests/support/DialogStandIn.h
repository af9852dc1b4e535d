#pragma once
#include <string>
#include <vector>

#include "model/Model.h"
#include "platform/Window.h"
#include "text/Messages.h"

// Plays the loader dialog: the window given to Start, subscribed as the dialog subscribes, and
// what reached it: log lines, progress, and each end the machine announced (its code and its
// whole result).
class CDialogStandIn final : public CWindow {
public:
    explicit CDialogStandIn(CModel& model) : m_model(model) {
        m_model.ProgressPosition.Subscribe(GetHwnd());
        m_model.ProgressRange.Subscribe(GetHwnd());
        m_model.MachineFinished.Subscribe(GetHwnd());
        positions.clear();
        ranges.clear();
    }
    ~CDialogStandIn() override {
        m_model.ProgressPosition.Unsubscribe(GetHwnd());
        m_model.ProgressRange.Unsubscribe(GetHwnd());
        m_model.MachineFinished.Unsubscribe(GetHwnd());
    }
    CDialogStandIn(const CDialogStandIn&) = delete;
    CDialogStandIn& operator=(const CDialogStandIn&) = delete;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_LOADER_LOG) log.push_back(TextFromLParam(lParam));
        if (msg == WM_PROGRESS_POSITION) positions.push_back(m_model.ProgressPosition.Get());
        if (msg == WM_PROGRESS_RANGE) ranges.push_back(m_model.ProgressRange.Get());
        if (msg == WM_MACHINE_FINISHED) {
            results.push_back(static_cast<DWORD>(wParam));
            ends.push_back(m_model.GetLastMachineResult());
        }
        return 0;
    }
    std::vector<std::string> log;
    std::vector<DWORD> positions, ranges, results;
    std::vector<CResult> ends;

private:
    CModel& m_model;
};
