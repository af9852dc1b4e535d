#include "frontend/OptionsChoices.h"

#include "download/FtpCopy.h"
#include "download/FtpServerAddress.h"
#include "download/FtpSteps.h"
#include "frontend/FolderCreation.h"
#include "model/Model.h"
#include "platform/LastError.h"
#include "platform/UserFolders.h"
#include "text/ErrorText.h"
#include "text/Format.h"
#include "text/StringTable.h"

namespace {

// A folder the program writes into is named in full: a relative one would depend on where the
// program happened to be started.
bool IsFullPath(const std::string& folder) { return !folder.empty() && folder.front() == '/'; }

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
    FtpServerAddress address;
    if (!ParseFtpServer(values.ftpServer, address)) return Format(IDS_OPTIONS_BAD_SERVER, values.ftpServer);
    if (!IsFullPath(values.firmwareFolder)) return Format(IDS_OPTIONS_FOLDER_NOT_FULL, values.firmwareFolder);
    if (!values.configurationFolder.empty() && !IsFullPath(values.configurationFolder))
        return Format(IDS_OPTIONS_FOLDER_NOT_FULL, values.configurationFolder);
    const auto& limit = model.FirmwareLoadRetryLimit;
    if (values.retryLimit < limit.m_min || values.retryLimit > limit.m_max)
        return Format(IDS_OPTIONS_BAD_RETRY_LIMIT, limit.m_min, limit.m_max);
    for (size_t i = 0; i < values.networkPorts.size(); ++i) {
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
    const std::string firmwareFolder = WithoutTrailingSlashes(values.firmwareFolder);
    const std::string configurationFolder = WithoutTrailingSlashes(values.configurationFolder);
    if (!EnsureFolderExists(owner, firmwareFolder)) return false;
    if (!configurationFolder.empty() && !EnsureFolderExists(owner, configurationFolder)) return false;
    // Only what changed is set: a setting told again would tell every page showing it again.
    if (values.ftpServer != model.FtpServer.Get()) model.FtpServer.Set(values.ftpServer);
    if (firmwareFolder != model.FirmwareFolder.Get()) model.FirmwareFolder.Set(firmwareFolder);
    if (configurationFolder != model.ConfigurationFolder.Get()) model.ConfigurationFolder.Set(configurationFolder);
    if (values.retryLimit != model.FirmwareLoadRetryLimit.Get()) model.FirmwareLoadRetryLimit.Set(values.retryLimit);
    std::vector<NetworkPortEntry> networkPorts = values.networkPorts;
    for (NetworkPortEntry& entry : networkPorts) CheckNetworkPortEntry(entry, {});
    if (networkPorts != ParseNetworkPortList(model.NetworkPorts.Get()))
        model.NetworkPorts.Set(FormatNetworkPortList(networkPorts));
    return true;
}

CFtpServerCheck::CFtpServerCheck(std::string deviceName, IFtpServerCheckView& view, FtpTimeouts timeouts)
    : m_deviceName(std::move(deviceName)), m_view(view), m_timeouts(timeouts) {
    m_context.window = GetHwnd();
}

CFtpServerCheck::~CFtpServerCheck() { Stop(); }

void CFtpServerCheck::Stop() {
    // Idle first: the client posts nothing for a context that is idle.
    SetState(FTP_IDLE);
    m_finder.reset();
    m_connection.reset();
    m_session.reset();
}

void CFtpServerCheck::Start(const std::string& server) {
    Stop();
    m_server = server;
    m_files = 0;
    m_directory = Format("%s/firmware", m_deviceName);
    m_view.OnCheckProgress(Format(IDS_OPENING_CONNECTION, server));
    m_session = std::make_unique<CFtpSession>(Format("Ulvanter %s Utility", m_deviceName), m_timeouts);
    if (!m_session->Open()) return Fail(kStepSession, GetLastError());
    if (!m_session->SetStatusCallback(&m_context)) return Fail(kStepSession, GetLastError());
    SetState(FTP_OPENING_SESSION);
    m_connection = m_session->GetFtpConnection(server);
    if (!m_connection) return Fail(kStepConnect, GetLastError());
    if (m_connection->Connect()) return Navigate();
    PendingOrFail(kStepConnect);
}

void CFtpServerCheck::PendingOrFail(const char* step) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) Fail(step, error);
}

void CFtpServerCheck::Navigate() {
    SetState(FTP_NAVIGATING_DIRECTORY);
    if (m_connection->SetCurrentDirectory(m_directory)) return FindFirst();
    PendingOrFail(kStepFolder);
}

void CFtpServerCheck::FindFirst() {
    SetState(FTP_FINDING_FIRST_FILE);
    m_finder = std::make_unique<CFtpFileFind>(*m_connection);
    if (m_finder->FindFile()) return ReadEntries();
    // An empty directory is listed all the same.
    if (GetLastError() == ERROR_NO_MORE_FILES) return Succeed();
    PendingOrFail(kStepList);
}

void CFtpServerCheck::ReadEntries() {
    for (;;) {
        if (m_finder->IsEntryValid() && m_finder->IsFile()) ++m_files;
        SetState(FTP_FINDING_NEXT_FILE);
        if (m_finder->FindNextFile()) continue;
        if (GetLastError() == ERROR_NO_MORE_FILES) return Succeed();
        return PendingOrFail(kStepListNext);
    }
}

void CFtpServerCheck::Fail(const char* step, DWORD error) {
    // A connection that failed says where it went and why, as the copy's log does.
    const std::string line =
        step == kStepConnect && m_connection
            ? Format(IDS_OPTIONS_SERVER_NOT_REACHED, m_server, FtpConnectFailureText(*m_connection, error))
            : Format(IDS_OPTIONS_SERVER_FAILED, m_server, step, error, GetErrorText(error));
    Stop();
    m_view.OnCheckFinished(false, line);
}

void CFtpServerCheck::Succeed() {
    Stop();
    m_view.OnCheckFinished(true, Format(IDS_OPTIONS_SERVER_LISTED, m_server, m_files, m_directory));
}

LRESULT CFtpServerCheck::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    const auto state = static_cast<FTPSTATE>(m_context.state.load());
    if (state == FTP_IDLE) return 0;
    if (msg == WM_FTP_HANDLE_CREATED) {
        if (state == FTP_OPENING_SESSION && m_connection) m_connection->SetHandle(lParam);
        if (state == FTP_FINDING_FIRST_FILE && m_finder) m_finder->TakeHandle(lParam);
        return 0;
    }
    if (msg != WM_FTP_REQUEST_COMPLETE) return 0;
    const DWORD error = static_cast<DWORD>(wParam);
    const bool done = lParam != 0;
    switch (state) {
        case FTP_OPENING_SESSION:
            if (!done) return Fail(kStepConnect, error), 0;
            Navigate();
            break;
        case FTP_NAVIGATING_DIRECTORY:
            if (!done) return Fail(kStepFolder, error), 0;
            FindFirst();
            break;
        case FTP_FINDING_FIRST_FILE:
        case FTP_FINDING_NEXT_FILE:
            if (state == FTP_FINDING_NEXT_FILE && m_finder) m_finder->SetEntryValid(done);
            if (done) {
                ReadEntries();
            } else if (error == ERROR_NO_MORE_FILES) {
                Succeed();
            } else {
                Fail(state == FTP_FINDING_FIRST_FILE ? kStepList : kStepListNext, error);
            }
            break;
        default:
            break;
    }
    return 0;
}
