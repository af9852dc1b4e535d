#pragma once
#include <memory>
#include <string>
#include <vector>

#include "download/FtpHandles.h"
#include "frontend/NetworkPortList.h"
#include "platform/Types.h"
#include "platform/Window.h"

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
// setting), changes to "<device>/firmware" and lists it, through the program's FTP client.
// Runs on the GUI thread; the client's completions arrive as WM_FTP_* messages.
class CFtpServerCheck final : public CWindow {
public:
    CFtpServerCheck(std::string deviceName, IFtpServerCheckView& view, FtpTimeouts timeouts = {});
    ~CFtpServerCheck() override;

    void Start(const std::string& server);
    // Ends a check under way without a word to the view.
    void Stop();
    bool IsRunning() const { return m_context.state.load() != FTP_IDLE; }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void SetState(FTPSTATE state) { m_context.state = state; }
    void Navigate();
    void FindFirst();
    void ReadEntries();
    // Pending requests are fine; anything else ends the check with the step that failed.
    void PendingOrFail(const char* step);
    void Fail(const char* step, DWORD error);
    void Succeed();

    std::string m_deviceName;
    IFtpServerCheckView& m_view;
    FtpTimeouts m_timeouts;
    CFtpCallbackContext m_context;
    std::string m_server;
    std::string m_directory;
    unsigned m_files = 0;
    std::unique_ptr<CFtpSession> m_session;
    std::unique_ptr<CFtpConnection> m_connection;
    std::unique_ptr<CFtpFileFind> m_finder;
};
