#include "frontend/J3Finder.h"

#include "frontend/ContactOutcome.h"
#include "frontend/FrameRouter.h"
#include "machines/MachineFactories.h"
#include "model/Model.h"
#include "platform/SettingsBackend.h"

namespace {

constexpr UINT_PTR kCheckTimer = 1;
constexpr UINT kCheckMs = 50;

// A model that takes any device: which device answered is the finder's to judge, and a box
// about an unexpected one would stop every other port's search.
class CProbeModel final : public CModel {
public:
    using CModel::CModel;
    BOOL IsExpectedDevice() const override { return TRUE; }
};

}  // namespace

// One port's contact run: a model on settings of its own (nothing is stored), and the window
// its port and machine report to.
class CJ3Finder::CProbe final : public CWindow, private IFrameView {
public:
    CProbe(ISerialLinkFactory* factory, const std::string& port)
        : m_model(m_settings, J3MachineFactory()), m_router(m_model, *this) {
        m_model.m_port.SetLinkFactory(factory);
        m_router.Attach(GetHwnd(), false);
        // A box here would stop every other port's search, and would name a port the user did
        // not choose; what the port met is this port's note instead.
        m_model.SetPortFailureHandler({});
        m_model.Port.Set(port);
        m_model.m_pContactMachine->Connect();
    }
    ~CProbe() override {
        m_router.Detach();
        m_model.ClosePort();
        m_model.SetWindow(0);
    }
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        m_router.OnMessage(msg, wParam, lParam);
        return 0;
    }

    CModel& Model() { return m_model; }
    bool Finished() const { return m_model.m_pContactMachine->IsFinished() != FALSE; }
    // Stops polling and closes the port.
    void Stop() {
        if (m_model.PortOpen.Get()) m_model.m_pContactMachine->ClosePort();
        m_model.ClosePort();
    }

private:
    void ShowStatusLine(const std::string&) override {}

    CMemorySettingsBackend m_settings;
    CProbeModel m_model;
    CFrameRouter m_router;
};

CJ3Finder::CJ3Finder(ISerialLinkFactory* factory, DWORD answerLimitMs)
    : m_factory(factory), m_answerLimitMs(answerLimitMs) {}

CJ3Finder::~CJ3Finder() { KillTimer(GetHwnd(), kCheckTimer); }

void CJ3Finder::Start(const std::vector<std::string>& ports, std::function<void()> onDone) {
    m_onDone = std::move(onDone);
    m_probes.clear();
    m_results.clear();
    m_startTime = GetTickCount();
    for (const std::string& port : ports) {
        Result result;
        result.port = port;
        m_results.push_back(result);
        m_probes.push_back(std::make_unique<CProbe>(m_factory, port));
    }
    SetTimer(GetHwnd(), kCheckTimer, kCheckMs);
    Check();
}

bool CJ3Finder::IsDone() const {
    for (const auto& probe : m_probes)
        if (probe) return false;
    return true;
}

std::string CJ3Finder::FirstJ3() const {
    for (const Result& r : m_results)
        if (r.j3) return r.port;
    return {};
}

LRESULT CJ3Finder::OnMessage(UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_TIMER && wParam == kCheckTimer) Check();
    return 0;
}

void CJ3Finder::Check() {
    const DWORD elapsed = GetTickCount() - m_startTime;
    for (size_t i = 0; i < m_probes.size(); ++i) {
        CProbe* probe = m_probes[i].get();
        if (!probe) continue;
        CModel& model = probe->Model();
        const bool answered = model.Device.Get() != CModelBase::NO_DEVICE;
        const bool finished = probe->Finished();
        if (!finished && elapsed < (answered ? kRunLimitMs : m_answerLimitMs)) continue;
        Result& result = m_results[i];
        result.device = GetDeviceModelName(model.Device.Get());
        result.j3 = model.Device.Get() == CModelBase::J3 && model.FirmwareStatus.Get() != CModelBase::FIRMWARE_UNKNOWN;
        if (model.PortOpen.Get() == 0 && !answered) result.error = model.m_pContactMachine->GetResult();
        if (!answered) result.portFailure = model.m_port.GetLastFailure();
        result.status = GetFirmwareStatusLine(model);
        probe->Stop();
        m_probes[i].reset();
    }
    if (!IsDone()) return;
    KillTimer(GetHwnd(), kCheckTimer);
    // Told once; the handler may start another search or destroy the finder.
    if (auto done = std::move(m_onDone)) {
        m_onDone = {};
        done();
    }
}
