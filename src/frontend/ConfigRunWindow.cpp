#include "frontend/ConfigRunWindow.h"

#include "model/IStateMachine.h"
#include "model/Model.h"

CConfigRunWindow::CConfigRunWindow(CModel& model, HWND owner, IConfigDialogView& view) : m_model(model), m_view(view) {
    SetParent(GetHwnd(), owner);
}

CConfigRunWindow::~CConfigRunWindow() {
    Unsubscribe();
    FinishJob(CResult::Cancelled());
}

void CConfigRunWindow::Unsubscribe() {
    if (!m_subscribed) return;
    m_subscribed = false;
    m_model.ProgressPosition.Unsubscribe(GetHwnd());
    m_model.ProgressRange.Unsubscribe(GetHwnd());
    m_model.MachineFinished.Unsubscribe(GetHwnd());
}

void CConfigRunWindow::Subscribe() {
    if (m_subscribed) return;
    m_subscribed = true;
    m_model.ProgressPosition.Subscribe(GetHwnd());
    m_model.ProgressRange.Subscribe(GetHwnd());
    m_model.MachineFinished.Subscribe(GetHwnd());
}

LRESULT CConfigRunWindow::OnMessage(UINT msg, WPARAM, LPARAM) {
    if (msg == m_model.ProgressRange.m_message) {
        m_view.SetProgressRange(m_model.ProgressRange.Get());
    } else if (msg == m_model.ProgressPosition.m_message) {
        m_view.SetProgressPosition(m_model.ProgressPosition.Get());
    } else if (msg == m_model.MachineFinished.m_message) {
        OnMachineFinished(m_model.GetLastMachineResult());
    }
    return 0;
}

void CConfigRunWindow::BeginJob(const char* job, const std::string& file, int fileSerialNumber) {
    m_job = std::make_unique<CServiceJob>(m_model, job);
    m_job->Record().file = file;
    m_job->Record().fileSerialNumber = fileSerialNumber;
    m_exitScope.emplace(*this);
}

void CConfigRunWindow::FinishJob(const CResult& result) {
    m_exitScope.reset();
    // A cancel that a signal asked for is the signal's: the history names it.
    if (m_job) m_job->Finish(m_exitSignal != 0 && result.IsCancel() ? CResult::Signalled(m_exitSignal) : result);
}

void CConfigRunWindow::ReleaseMachine(IStateMachine* machine) {
    // The addresses are compared before machine is used, because the object may already be gone.
    if (machine != nullptr && m_model.m_pTaskMachine.get() == machine) machine->Release();
}
