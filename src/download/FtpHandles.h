#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/FtpClient.h"
#include "platform/Types.h"

// Completions of the FTP client, posted to the window of the callback context. The numbers and
// parameters are those of the platform status callback the copy logic was written against.
constexpr UINT WM_FTP_HANDLE_CREATED = WM_APP + 30;    // lParam: the new handle
constexpr UINT WM_FTP_REQUEST_COMPLETE = WM_APP + 31;  // wParam: error code, lParam: result value
constexpr UINT WM_FTP_STATUS = WM_APP + 32;            // wParam: one of the statuses below
constexpr UINT WM_FTP_HANDLE_CLOSING = WM_APP + 33;    // wParam: 70, lParam: the handle

constexpr WPARAM FTP_STATUS_CONNECTED_TO_SERVER = 21;
constexpr WPARAM FTP_STATUS_CLOSING_CONNECTION = 50;
constexpr WPARAM FTP_STATUS_CONNECTION_CLOSED = 51;
constexpr WPARAM FTP_STATUS_HANDLE_CLOSING = 70;

constexpr DWORD ERROR_NO_MORE_FILES = 18;

// The asynchronous handles the server check still runs on.

// Steps of a copy run. The callback posts nothing while the run is Idle or SessionClosed, so late
// completions of a finished run cannot act.
enum FTPSTATE : int {
    FTP_IDLE = 0,
    FTP_OPENING_SESSION = 1,
    FTP_NAVIGATING_DIRECTORY = 2,
    FTP_FINDING_FIRST_FILE = 3,
    FTP_FINDING_NEXT_FILE = 4,
    FTP_GETTING_FILE = 5,
    FTP_CLOSING_SESSION = 6,
    FTP_SESSION_CLOSED = 7,
};

constexpr DWORD FTP_CONTEXT_TAG = 0x4A334654;

// Handed to the session for every request; the worker reads only the tag and the state.
struct CFtpCallbackContext {
    HWND window = 0;
    std::atomic<int> state{FTP_IDLE};
    DWORD tag = FTP_CONTEXT_TAG;
};

class CFtpConnection;
class CFtpFileFind;
struct FtpFoundListing;

// One FTP client: a worker thread that runs the requests one after another and posts their
// completions. Deleting it removes the callback first, aborts a transfer at once and stops the
// worker.
class CFtpSession {
public:
    CFtpSession(std::string agent, FtpTimeouts timeouts);
    ~CFtpSession();
    CFtpSession(const CFtpSession&) = delete;
    CFtpSession& operator=(const CFtpSession&) = delete;

    // Starts the worker; FALSE with the last error set when it cannot.
    BOOL Open();
    BOOL SetStatusCallback(CFtpCallbackContext* context);
    // Null, with the last error set, for a server setting that is no FTP address.
    std::unique_ptr<CFtpConnection> GetFtpConnection(const std::string& server);

    struct Worker;

private:
    friend class CFtpConnection;
    friend class CFtpFileFind;

    std::unique_ptr<Worker> m_worker;
};

// A connection to the server. Every request returns FALSE with ERROR_IO_PENDING and completes
// with WM_FTP_REQUEST_COMPLETE. Deleting it closes the connection (statuses 50 and 51, then the
// handle closing).
class CFtpConnection {
public:
    CFtpConnection(CFtpSession::Worker& worker, FtpServerAddress address);
    ~CFtpConnection();
    CFtpConnection(const CFtpConnection&) = delete;
    CFtpConnection& operator=(const CFtpConnection&) = delete;

    LPARAM GetHandle() const { return m_handle; }
    void SetHandle(LPARAM handle) { m_handle = handle; }
    const std::string& GetServerName() const { return m_address.host; }
    unsigned GetPort() const { return m_address.port; }

    // Logs in anonymously: handle created, then the completion (result 1 on success).
    BOOL Connect();
    // After a failed connect: the system's reason (an errno value), 0 when it was none.
    int ConnectErrno() const;
    // Relative to the server's start directory (and the setting's path).
    BOOL SetCurrentDirectory(const std::string& directory);

private:
    friend class CFtpFileFind;
    std::string DirectoryUrl() const;

    CFtpSession::Worker& m_worker;
    FtpServerAddress m_address;
    std::string m_directory;
    LPARAM m_handle = 0;
    std::shared_ptr<std::atomic<int>> m_connectErrno = std::make_shared<std::atomic<int>>(0);
};

// The listing of the connection's current directory. FindFile lists on the worker (handle
// created, then the completion, result 1 when there was an entry); FindNextFile then steps
// through the entries at once.
class CFtpFileFind {
public:
    explicit CFtpFileFind(CFtpConnection& connection);
    ~CFtpFileFind();
    CFtpFileFind(const CFtpFileFind&) = delete;
    CFtpFileFind& operator=(const CFtpFileFind&) = delete;

    BOOL FindFile();
    // FALSE with ERROR_NO_MORE_FILES past the last entry.
    BOOL FindNextFile();
    void TakeHandle(LPARAM handle);
    bool IsEntryValid() const { return m_entryValid; }
    void SetEntryValid(bool valid) { m_entryValid = valid; }
    std::string GetFileName() const;
    bool IsDirectory() const;
    bool IsFile() const;
    // After the listing arrived: lines that were no entry; after it failed: what happened.
    std::vector<std::string> GetUnreadableLines() const;
    std::string FailureDetail() const;

private:
    CFtpSession::Worker& m_worker;
    CFtpConnection& m_connection;
    std::shared_ptr<FtpFoundListing> m_listing;
    LPARAM m_handle = 0;
    size_t m_index = 0;
    bool m_entryValid = false;
};

// A connection that failed, in plain words: server, port, and the system's reason where there is
// one ("Connection refused"), else the server's last answer or the library's text; the code last.
std::string FtpConnectFailureText(const CFtpConnection& connection, DWORD error);
