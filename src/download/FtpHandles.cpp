#include "download/FtpHandles.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/file.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "download/DownloadLeftovers.h"
#include "download/InternetErrorText.h"
#include "model/RevisionedFileName.h"
#include "platform/LastError.h"
#include "platform/Window.h"
#include "text/ErrorText.h"
#include "text/Format.h"
#include "text/StringTable.h"
#include "text/Utf8.h"

namespace {

// Wherever the client is part of a program, the internet codes have their texts.
[[maybe_unused]] const bool g_textsRegistered = (RegisterInternetErrorTexts(), true);

constexpr size_t MAX_LISTING_BYTES = 4 * 1024 * 1024;

std::string Escape(const std::string& segment) {
    char* escaped = curl_easy_escape(nullptr, segment.c_str(), static_cast<int>(segment.size()));
    std::string result = escaped ? escaped : "";
    curl_free(escaped);
    return result;
}

}  // namespace

// Filled on the worker before the completion is posted, read on the GUI thread after it.
struct FtpFoundListing {
    std::vector<FtpEntry> entries;
    std::vector<std::string> unreadable;
    std::string detail;
};

struct CFtpSession::Worker {
    Worker(std::string agentName, FtpTimeouts limits) : agent(std::move(agentName)), timeouts(limits) {}

    std::string agent;
    FtpTimeouts timeouts;
    std::thread thread;
    std::mutex jobLock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::atomic<bool> cancelled{false};
    std::mutex contextLock;
    CFtpCallbackContext* context = nullptr;
    std::mutex socketLock;
    std::vector<curl_socket_t> sockets;
    std::atomic<LPARAM> nextHandle{0x1000};
    CURL* curl = nullptr;     // the worker's once it runs
    CURLM* multi = nullptr;   // holds the kept connection between requests
    DWORD lastReplyCode = 0;  // worker only
    // The request being performed (worker only): its rate check, and the server's SIZE answer
    // (-1 without one).
    bool rateChecked = false;
    bool tooSlow = false;
    std::chrono::steady_clock::time_point windowStart;
    curl_off_t windowBytes = 0;
    curl_off_t announcedSize = -1;

    LPARAM NewHandle() { return nextHandle++; }

    void Queue(std::function<void()> job) {
        {
            std::lock_guard guard(jobLock);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    void Post(UINT msg, WPARAM wParam, LPARAM lParam) {
        std::lock_guard guard(contextLock);
        if (!context || context->tag != FTP_CONTEXT_TAG) return;
        const int state = context->state.load();
        if (state == FTP_IDLE || state == FTP_SESSION_CLOSED) return;
        PostMessage(context->window, msg, wParam, lParam);
    }

    void PostComplete(CURLcode code) {
        const DWORD error = ToInternetError(code, cancelled.load());
        Post(WM_FTP_REQUEST_COMPLETE, error, error == ERROR_SUCCESS ? 1 : 0);
    }

    void PostFailure(DWORD error) { Post(WM_FTP_REQUEST_COMPLETE, error, 0); }

    void Run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock guard(jobLock);
                wake.wait(guard, [&] { return stopping || !jobs.empty(); });
                if (stopping) break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
        CleanUp();
    }

    // The kept connection lives in the multi handle's cache: its cleanup says QUIT.
    void CleanUp() {
        if (multi) curl_multi_cleanup(multi);
        multi = nullptr;
        curl_easy_cleanup(curl);
        curl = nullptr;
    }

    // Ends a transfer at once: the xferinfo callback gives up and every socket is shut down,
    // so not even a server that stopped answering holds the worker.
    void Cancel() {
        cancelled = true;
        std::lock_guard guard(socketLock);
        for (const curl_socket_t s : sockets) ::shutdown(s, SHUT_RDWR);
    }

    void CloseConnection() {
        CleanUp();
        curl = curl_easy_init();
        multi = curl_multi_init();
    }

    // One transfer on the worker's multi handle, so that the connection is kept between them.
    // Between the passive reply and the data connection, libcurl (7.88) leaves a reused FTP
    // connection with no socket to wait on and would sleep out its full second (curl_easy_perform
    // does, for every listing and file): with nothing to wait on, it is run again after 1 ms.
    CURLcode Transfer(CURL* easy) {
        if (!multi || curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
        CURLcode result = CURLE_FAILED_INIT;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) break;
            if (running == 0) {
                int queued = 0;
                while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
                }
                break;
            }
            fd_set readable, writable, failed;
            FD_ZERO(&readable);
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            int highest = -1;
            long timeout = -1;
            curl_multi_fdset(multi, &readable, &writable, &failed, &highest);
            curl_multi_timeout(multi, &timeout);
            if (highest < 0) {
                timeout = 1;
            } else if (timeout < 0 || timeout > 1000) {
                timeout = 1000;
            }
            if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(timeout), nullptr) != CURLM_OK) break;
        }
        curl_multi_remove_handle(multi, easy);
        return result;
    }

    static curl_socket_t OpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
        auto* worker = static_cast<Worker*>(self);
        if (worker->cancelled) return CURL_SOCKET_BAD;
        const curl_socket_t s = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (s == CURL_SOCKET_BAD) return s;
        std::lock_guard guard(worker->socketLock);
        worker->sockets.push_back(s);
        return s;
    }

    static int CloseSocket(void* self, curl_socket_t s) {
        auto* worker = static_cast<Worker*>(self);
        {
            std::lock_guard guard(worker->socketLock);
            std::erase(worker->sockets, s);
        }
        return ::close(s);
    }

    static int OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
        auto* worker = static_cast<Worker*>(self);
        if (worker->cancelled) return 1;
        return worker->IsTooSlow(received) ? 1 : 0;
    }

    // Whole windows of the average rate: a trickle is caught however steadily it comes, and a
    // server that sends in bursts passes as long as each window's average is enough.
    bool IsTooSlow(curl_off_t received) {
        if (!rateChecked) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - windowStart < std::chrono::seconds(timeouts.slowWindowSeconds)) return false;
        const curl_off_t needed = static_cast<curl_off_t>(timeouts.slowRateBytes) * timeouts.slowWindowSeconds;
        if (received - windowBytes < needed) {
            tooSlow = true;
            return true;
        }
        windowStart = now;
        windowBytes = received;
        return false;
    }

    std::string TooSlowText(const std::string& server, const std::string& what) const {
        return Format(IDS_FTP_TOO_SLOW, server, what, timeouts.slowRateBytes, timeouts.slowWindowSeconds);
    }

    // Every reply line of the server: the last one explains an extended error; the greeting is
    // the moment the connection to the server stands.
    static size_t OnResponseLine(char* data, size_t size, size_t count, void* self) {
        const size_t bytes = size * count;
        std::string line(data, bytes);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        DWORD code = 0;
        for (size_t i = 0; i < 3 && i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            code = code * 10 + static_cast<DWORD>(line[i] - '0');
        }
        auto* worker = static_cast<Worker*>(self);
        // Only ever the answer to our own SIZE: the library is told not to ask for sizes.
        if (code == 213 && line.size() > 4 && line[3] == ' ' &&
            line.find_first_not_of("0123456789", 4) == std::string::npos && line.size() - 4 <= 18) {
            worker->announcedSize = std::stoll(line.substr(4));
        }
        // A server's words are shown and may end up in JSON: no control bytes, no broken UTF-8.
        SetLastServerResponse(code, PrintableName(line));
        worker->lastReplyCode = code;
        if (code == 220 && line.size() > 3 && line[3] == ' ') {
            static_cast<Worker*>(self)->Post(WM_FTP_STATUS, FTP_STATUS_CONNECTED_TO_SERVER, 0);
        }
        return bytes;
    }

    // One request on the kept connection; options of an earlier request do not carry over.
    CURLcode Perform(const std::string& url, const std::function<void(CURL*)>& setup) {
        return PerformOn(curl, url, setup);
    }
    CURLcode PerformOn(CURL* curl, const std::string& url, const std::function<void(CURL*)>& setup) {
        if (!curl) return CURLE_OUT_OF_MEMORY;
        curl_easy_reset(curl);
        rateChecked = false;
        tooSlow = false;
        windowStart = std::chrono::steady_clock::now();
        windowBytes = 0;
        announcedSize = -1;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeouts.connectSeconds);
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeouts.responseSeconds);
        curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
        // The data connection goes to the host of the control connection, whatever address a
        // passive reply names.
        curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Worker::OnResponseLine);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Worker::OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &Worker::OpenSocket);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &Worker::CloseSocket);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this);
        setup(curl);
        return Transfer(curl);
    }
};

CFtpSession::CFtpSession(std::string agent, FtpTimeouts timeouts)
    : m_worker(std::make_unique<Worker>(std::move(agent), timeouts)) {
    RegisterInternetErrorTexts();
}

CFtpSession::~CFtpSession() {
    {
        std::lock_guard guard(m_worker->contextLock);
        m_worker->context = nullptr;
    }
    m_worker->Cancel();
    {
        std::lock_guard guard(m_worker->jobLock);
        m_worker->stopping = true;
    }
    m_worker->wake.notify_one();
    if (m_worker->thread.joinable()) {
        m_worker->thread.join();
    } else {
        m_worker->CleanUp();
    }
}

BOOL CFtpSession::Open() {
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global != CURLE_OK) {
        SetLastError(ToInternetError(global, false));
        return FALSE;
    }
    if (m_worker->thread.joinable()) return TRUE;
    m_worker->curl = curl_easy_init();
    m_worker->multi = curl_multi_init();
    if (!m_worker->curl || !m_worker->multi) {
        SetLastError(ENOMEM);
        return FALSE;
    }
    try {
        m_worker->thread = std::thread([worker = m_worker.get()] { worker->Run(); });
    } catch (const std::system_error& e) {
        SetLastError(static_cast<DWORD>(e.code().value()));
        return FALSE;
    }
    return TRUE;
}

BOOL CFtpSession::SetStatusCallback(CFtpCallbackContext* context) {
    std::lock_guard guard(m_worker->contextLock);
    m_worker->context = context;
    return TRUE;
}

std::unique_ptr<CFtpConnection> CFtpSession::GetFtpConnection(const std::string& server) {
    FtpServerAddress address;
    if (!m_worker->thread.joinable()) {
        SetLastError(INTERNET_ERROR_BASE + CURLE_FAILED_INIT);
        return nullptr;
    }
    if (!ParseFtpServer(server, address)) {
        // Not the library's malformed-URL code: as an internet code it is the extended error,
        // a refusal by a server, and no server was asked.
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return std::make_unique<CFtpConnection>(*m_worker, std::move(address));
}

CFtpConnection::CFtpConnection(CFtpSession::Worker& worker, FtpServerAddress address)
    : m_worker(worker), m_address(std::move(address)) {}

CFtpConnection::~CFtpConnection() {
    CFtpSession::Worker& worker = m_worker;
    const LPARAM handle = m_handle;
    worker.Queue([&worker, handle] {
        worker.Post(WM_FTP_STATUS, FTP_STATUS_CLOSING_CONNECTION, 0);
        worker.CloseConnection();
        worker.Post(WM_FTP_STATUS, FTP_STATUS_CONNECTION_CLOSED, 0);
        worker.Post(WM_FTP_HANDLE_CLOSING, FTP_STATUS_HANDLE_CLOSING, handle);
    });
}

std::string CFtpConnection::DirectoryUrl() const {
    std::string url = m_address.Url();
    size_t start = 0;
    while (start < m_directory.size()) {
        size_t end = m_directory.find('/', start);
        if (end == std::string::npos) end = m_directory.size();
        if (end > start) url += Escape(m_directory.substr(start, end - start)) + "/";
        start = end + 1;
    }
    return url;
}

BOOL CFtpConnection::Connect() {
    CFtpSession::Worker& worker = m_worker;
    const std::string url = m_address.Url();
    const LPARAM handle = worker.NewHandle();
    const auto connectErrno = m_connectErrno;
    worker.Queue([&worker, url, handle, connectErrno] {
        worker.Post(WM_FTP_HANDLE_CREATED, 0, handle);
        const CURLcode code = worker.Perform(url, [](CURL* curl) { curl_easy_setopt(curl, CURLOPT_NOBODY, 1L); });
        long osErrno = 0;
        if (code != CURLE_OK && worker.curl) curl_easy_getinfo(worker.curl, CURLINFO_OS_ERRNO, &osErrno);
        *connectErrno = static_cast<int>(osErrno);
        worker.PostComplete(code);
    });
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

int CFtpConnection::ConnectErrno() const { return m_connectErrno->load(); }

BOOL CFtpConnection::SetCurrentDirectory(const std::string& directory) {
    m_directory = directory;
    CFtpSession::Worker& worker = m_worker;
    const std::string url = DirectoryUrl();
    worker.Queue([&worker, url] {
        worker.PostComplete(worker.Perform(url, [](CURL* curl) { curl_easy_setopt(curl, CURLOPT_NOBODY, 1L); }));
    });
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

namespace {

size_t AppendToListing(char* data, size_t size, size_t count, void* self) {
    auto* listing = static_cast<std::string*>(self);
    const size_t bytes = size * count;
    if (listing->size() + bytes > MAX_LISTING_BYTES) return 0;
    listing->append(data, bytes);
    return bytes;
}

}  // namespace

namespace {

// 500, 502 and 504: the server does not know or does not offer the command.
bool IsUnknownCommandReply(DWORD code) { return code == 500 || code == 502 || code == 504; }

// For servers without machine listings: their LIST lines, read here. (The library's own
// reader gives up on the whole listing at the first line it cannot read.)
CURLcode ListByLines(CFtpSession::Worker& worker, const std::string& directoryUrl, FtpFoundListing& listing) {
    std::string text;
    const CURLcode code = worker.Perform(directoryUrl, [&](CURL* curl) {
        worker.rateChecked = true;
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendToListing);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &text);
    });
    if (code == CURLE_OK) listing.entries = ParseListLines(text, listing.unreadable);
    return code;
}

}  // namespace

CFtpFileFind::CFtpFileFind(CFtpConnection& connection) : m_worker(connection.m_worker), m_connection(connection) {}

CFtpFileFind::~CFtpFileFind() {
    CFtpSession::Worker& worker = m_worker;
    const LPARAM handle = m_handle;
    worker.Queue([&worker, handle] { worker.Post(WM_FTP_HANDLE_CLOSING, FTP_STATUS_HANDLE_CLOSING, handle); });
}

BOOL CFtpFileFind::FindFile() {
    CFtpSession::Worker& worker = m_worker;
    const std::string url = m_connection.DirectoryUrl();
    const LPARAM handle = worker.NewHandle();
    auto listing = std::make_shared<FtpFoundListing>();
    m_listing = listing;
    m_index = 0;
    m_entryValid = false;
    const std::string what = Format(IDS_FTP_LISTING_OF, m_connection.m_directory);
    const std::string server = m_connection.GetServerName();
    worker.Queue([&worker, url, handle, listing, what, server] {
        std::string text;
        CURLcode code = worker.Perform(url, [&](CURL* curl) {
            worker.rateChecked = true;
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "MLSD");
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendToListing);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &text);
        });
        if (code == CURLE_OK) {
            listing->entries = ParseMachineListing(text);
        } else if (code == CURLE_FTP_COULDNT_RETR_FILE && IsUnknownCommandReply(worker.lastReplyCode)) {
            code = ListByLines(worker, url, *listing);
        }
        if (code == CURLE_ABORTED_BY_CALLBACK && worker.tooSlow) {
            code = CURLE_OPERATION_TIMEDOUT;
            listing->detail = worker.TooSlowText(server, what);
        }
        worker.Post(WM_FTP_HANDLE_CREATED, 0, code == CURLE_OK ? handle : 0);
        worker.PostComplete(code);
    });
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

void CFtpFileFind::TakeHandle(LPARAM handle) {
    m_handle = handle;
    m_index = 0;
    m_entryValid = handle != 0 && m_listing && !m_listing->entries.empty();
}

BOOL CFtpFileFind::FindNextFile() {
    if (m_listing && m_entryValid && m_index + 1 < m_listing->entries.size()) {
        ++m_index;
        return TRUE;
    }
    m_entryValid = false;
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
}

std::string CFtpFileFind::GetFileName() const {
    return m_entryValid ? m_listing->entries[m_index].name : std::string();
}

bool CFtpFileFind::IsDirectory() const {
    return m_entryValid && m_listing->entries[m_index].kind == FtpEntry::Directory;
}

std::vector<std::string> CFtpFileFind::GetUnreadableLines() const {
    return m_listing ? m_listing->unreadable : std::vector<std::string>();
}

std::string CFtpFileFind::FailureDetail() const { return m_listing ? m_listing->detail : std::string(); }

bool CFtpFileFind::IsFile() const { return m_entryValid && m_listing->entries[m_index].kind == FtpEntry::File; }

std::string FtpConnectFailureText(const CFtpConnection& connection, DWORD error) {
    std::string reason;
    if (const int osErrno = connection.ConnectErrno(); osErrno != 0) {
        reason = GetErrorText(static_cast<DWORD>(osErrno));
    } else if (error == INTERNET_EXTENDED_ERROR) {
        DWORD responseCode = 0;
        GetLastServerResponse(responseCode, reason);
    }
    if (reason.empty()) reason = GetErrorText(error);
    return Format(IDS_FTP_CONNECT_FAILED, connection.GetServerName(), connection.GetPort(), reason, error);
}
