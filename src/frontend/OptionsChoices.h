#pragma once
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "download/FtpClient.h"
#include "frontend/NetworkPortList.h"
#include "platform/Types.h"
#include "platform/Window.h"
#include "platform/WorkerEvents.h"

class CModel;

// What View > Options... edits: the maker's FTP server, the firmware and configuration folders,
// the retries allowed per firmware block and the serial servers the Port page offers.
struct OptionsValues {
    std::string ftpServer;
    std::string firmwareFolder;
    std::string configurationFolder;  // empty: the default folder
    DWORD retryLimit = 10;
    std::vector<NetworkPortEntry> networkPorts;
};

inline constexpr const char* kOptionsHelpTopic = "Options.htm";

OptionsValues ReadOptions(const CModel& model);
// The first thing that keeps the values from being stored, as a text for the user; empty when
// they can be stored.
std::string CheckOptions(const CModel& model, const OptionsValues& values);
// Checks the values and offers to create a folder that does not exist yet (owner: the dialog).
// Stores what changed through the model's settings, which write it at once. False, with the
// reason in `problem` (empty when the user declined to create a folder), when nothing was stored.
bool ApplyOptions(CModel& model, HWND owner, const OptionsValues& values, std::string& problem);

// What the Options dialog's Test shows of a server check.
class IFtpServerCheckView {
public:
    virtual ~IFtpServerCheckView() = default;
    virtual void OnCheckProgress(const std::string& line) = 0;
    // ok: the server let us in anonymously and listed the unit's firmware directory.
    virtual void OnCheckFinished(bool ok, const std::string& line) = 0;
};

// Test of the Options dialog: logs in anonymously to a server (the text as typed, not yet the
// setting), changes to "<device>/firmware" and lists it, through the program's FTP client on a
// worker thread of its own. The outcome reaches the view on the GUI thread.
class CFtpServerCheck final : public CWindow {
public:
    CFtpServerCheck(std::string deviceName, IFtpServerCheckView& view, FtpTimeouts timeouts = {});
    ~CFtpServerCheck() override;

    void Start(const std::string& server);
    // Ends a check under way without a word to the view.
    void Stop();
    bool IsRunning() const { return m_running; }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    struct Outcome {
        bool ok = false;
        std::string line;
    };

private:
    void Finish(const Outcome& outcome);

    std::string m_deviceName;
    IFtpServerCheckView& m_view;
    FtpTimeouts m_timeouts;
    bool m_running = false;
    std::unique_ptr<CWorkerEvents<Outcome>> m_events;
    std::unique_ptr<CFtpClient> m_client;
    std::thread m_worker;
};
