/*
 * Carries the Options dialog's values to and from the model's settings, and tries out an FTP
 * server in the background. ApplyOptions checks all values and settles the folders before it sets
 * the first setting, so a refusal stores nothing. CFtpServerCheck runs CheckServer on a worker
 * thread that works with the client, the event queue and its own copies of the strings. The
 * outcome returns as a window message, and the view is told after the thread has been joined.
 */
#include "frontend/OptionsChoices.h"

#include <system_error>
#include <utility>

#include "download/FtpServerAddress.h"
#include "download/FtpSteps.h"
#include "frontend/FolderCreation.h"
#include "model/Model.h"
#include "platform/UserFolders.h"
#include "text/ErrorText.h"
#include "text/Format.h"
#include "text/StringTable.h"

namespace {

// A folder the program writes into is named in full: a relative one would depend on where the
// program happened to be started.
bool IsFullPath(const std::string& folder) { return !folder.empty() && folder.front() == '/'; }

// The last character is never removed, so "/" stays the root folder; "/home/fw//" becomes
// "/home/fw".
std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace

OptionsValues ReadOptions(const CModel& model) {
    OptionsValues values;
    values.ftpServer = model.FtpServer.Get();
    values.firmwareFolder = model.FirmwareFolder.Get();
    values.configurationFolder = model.ConfigurationFolder.Get();
    values.retryLimit = model.FirmwareLoadRetryLimit.Get();
    values.networkPorts = ParseNetworkPortList(model.NetworkPorts.Get());
    return values;
}

std::string CheckOptions(const CModel& model, const OptionsValues& values) {
    // Only a target for the parser: the parsed address is dropped, and the setting keeps the text
    // as typed.
    FtpServerAddress address;
    if (!ParseFtpServer(values.ftpServer, address)) return Format(IDS_OPTIONS_BAD_SERVER, values.ftpServer);
    if (!IsFullPath(values.firmwareFolder)) return Format(IDS_OPTIONS_FOLDER_NOT_FULL, values.firmwareFolder);
    // An empty configuration folder passes, as it stands for the default one. The firmware folder
    // has no such exception: IsFullPath refuses an empty name.
    if (!values.configurationFolder.empty() && !IsFullPath(values.configurationFolder))
        return Format(IDS_OPTIONS_FOLDER_NOT_FULL, values.configurationFolder);
    const auto& limit = model.FirmwareLoadRetryLimit;
    if (values.retryLimit < limit.m_min || values.retryLimit > limit.m_max)
        return Format(IDS_OPTIONS_BAD_RETRY_LIMIT, limit.m_min, limit.m_max);
    for (size_t i = 0; i < values.networkPorts.size(); ++i) {
        // The check tidies the entry it is given, so it gets a copy. Passing the entry's own index
        // keeps it from being its own duplicate, while two entries for one server still collide.
        NetworkPortEntry entry = values.networkPorts[i];
        if (std::string problem = CheckNetworkPortEntry(entry, values.networkPorts, static_cast<int>(i));
            !problem.empty())
            return problem;
    }
    return {};
}

bool ApplyOptions(CModel& model, HWND owner, const OptionsValues& values, std::string& problem) {
    problem = CheckOptions(model, values);
    if (!problem.empty()) return false;
    // Trimmed before the comparison below, so "/home/fw/" typed over a stored "/home/fw" is no
    // change.
    const std::string firmwareFolder = WithoutTrailingSlashes(values.firmwareFolder);
    const std::string configurationFolder = WithoutTrailingSlashes(values.configurationFolder);
    // Both folders come before the first Set. When the second one fails, the settings are
    // untouched, though the first folder may have been created by then.
    if (!EnsureFolderExists(owner, firmwareFolder)) return false;
    if (!configurationFolder.empty() && !EnsureFolderExists(owner, configurationFolder)) return false;
    // Only what changed is set: a setting told again would tell every page showing it again.
    if (values.ftpServer != model.FtpServer.Get()) model.FtpServer.Set(values.ftpServer);
    if (firmwareFolder != model.FirmwareFolder.Get()) model.FirmwareFolder.Set(firmwareFolder);
    if (configurationFolder != model.ConfigurationFolder.Get()) model.ConfigurationFolder.Set(configurationFolder);
    if (values.retryLimit != model.FirmwareLoadRetryLimit.Get()) model.FirmwareLoadRetryLimit.Set(values.retryLimit);
    std::vector<NetworkPortEntry> networkPorts = values.networkPorts;
    // Called for its tidying alone: CheckOptions has passed these entries already, and the empty
    // list leaves nothing to compare with.
    for (NetworkPortEntry& entry : networkPorts) CheckNetworkPortEntry(entry, {});
    // Compares entries, not text, so a stored line that merely spells the same entry differently
    // does not count as a change.
    if (networkPorts != ParseNetworkPortList(model.NetworkPorts.Get()))
        model.NetworkPorts.Set(FormatNetworkPortList(networkPorts));
    return true;
}

namespace {

constexpr UINT WM_FTP_CHECK_DONE = WM_APP + 30;

CFtpServerCheck::Outcome Failed(const std::string& server, const char* step, DWORD error) {
    return {false, Format(IDS_OPTIONS_SERVER_FAILED, server, step, error, GetErrorText(error))};
}

// On the worker: what the Test button finds, in the order the copy would meet it.
CFtpServerCheck::Outcome CheckServer(CFtpClient& client, const std::string& server, const std::string& directory) {
    if (const DWORD error = client.Open(); error != ERROR_SUCCESS) return Failed(server, kStepSession, error);
    FtpServerAddress address;
    // A server text that cannot be parsed is reported under the connect step, although no
    // connection was tried.
    if (!ParseFtpServer(server, address)) return Failed(server, kStepConnect, ERROR_INVALID_DATA);
    if (const DWORD error = client.Connect(address); error != ERROR_SUCCESS) {
        // A connection that failed says where it went and why, as the copy's log does.
        return {false, Format(IDS_OPTIONS_SERVER_NOT_REACHED, server, client.ConnectFailureText(error))};
    }
    if (const DWORD error = client.ChangeDirectory(directory); error != ERROR_SUCCESS)
        return Failed(server, kStepFolder, error);
    FtpListing listing;
    if (const DWORD error = client.List(listing); error != ERROR_SUCCESS) return Failed(server, kStepList, error);
    client.Close();
    unsigned files = 0;
    // Directories and other kinds of entry in the listing are left out of the number shown.
    for (const FtpEntry& entry : listing.entries) files += entry.kind == FtpEntry::File ? 1 : 0;
    return {true, Format(IDS_OPTIONS_SERVER_LISTED, server, files, directory)};
}

}  // namespace

CFtpServerCheck::CFtpServerCheck(std::string deviceName, IFtpServerCheckView& view, FtpTimeouts timeouts)
    : m_deviceName(std::move(deviceName)), m_view(view), m_timeouts(timeouts) {}

CFtpServerCheck::~CFtpServerCheck() { Stop(); }

void CFtpServerCheck::Stop() {
    // The order matters: Cancel precedes the join, which waits for the worker to return, and the
    // client goes only after the join because the thread uses it through a raw pointer. Each step
    // tests for its object, so Stop may be called with nothing running. m_events is closed but
    // kept until the next Start replaces it.
    if (m_events) m_events->Close();
    if (m_client) m_client->Cancel();
    if (m_worker.joinable()) m_worker.join();
    m_client.reset();
    m_running = false;
}

void CFtpServerCheck::Start(const std::string& server) {
    // Ends an earlier check first: assigning to a std::thread that is still joinable would
    // terminate the program.
    Stop();
    const std::string directory = Format("%s/firmware", m_deviceName);
    m_view.OnCheckProgress(Format(IDS_OPENING_CONNECTION, server));
    m_events = std::make_unique<CWorkerEvents<Outcome>>(GetHwnd(), WM_FTP_CHECK_DONE);
    m_client = std::make_unique<CFtpClient>(Format("Ulvanter %s Utility", m_deviceName), m_timeouts);
    m_running = true;
    try {
        // The two raw pointers stay valid because Stop joins before either object is replaced or
        // destroyed. The strings are captured by value, since `server` is only a reference to the
        // caller's text.
        m_worker = std::thread([events = m_events.get(), client = m_client.get(), server, directory] {
            events->Post(CheckServer(*client, server, directory));
        });
    } catch (const std::system_error& e) {
        // std::thread throws when no thread can be started. The view then hears the failure from
        // within Start, not through a message.
        Finish(Failed(server, kStepSession, static_cast<DWORD>(e.code().value())));
    }
}

LRESULT CFtpServerCheck::OnMessage(UINT msg, WPARAM, LPARAM) {
    if (msg != WM_FTP_CHECK_DONE || !m_events) return 0;
    for (const Outcome& outcome : m_events->Take()) Finish(outcome);
    return 0;
}

void CFtpServerCheck::Finish(const Outcome& outcome) {
    // Stopping first means IsRunning is already false when the view is told.
    Stop();
    m_view.OnCheckFinished(outcome.ok, outcome.line);
}
