#include "download/FtpClient.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <utility>

#include "download/DownloadLeftovers.h"
#include "download/InternetErrorText.h"
#include "model/RevisionedFileName.h"
#include "text/ErrorText.h"
#include "text/Format.h"
#include "text/StringTable.h"
#include "text/Utf8.h"

namespace {

// Wherever the client is part of a program, the internet codes have their texts.
[[maybe_unused]] const bool g_textsRegistered = (RegisterInternetErrorTexts(), true);

// Firmware files are well below this; a server sending more is not sending firmware.
constexpr curl_off_t MAX_DOWNLOAD_BYTES = 64LL * 1024 * 1024;
constexpr size_t MAX_LISTING_BYTES = 4 * 1024 * 1024;

std::string Escape(const std::string& segment) {
    char* escaped = curl_easy_escape(nullptr, segment.c_str(), static_cast<int>(segment.size()));
    std::string result = escaped ? escaped : "";
    curl_free(escaped);
    return result;
}

// 500, 502 and 504: the server does not know or does not offer the command.
bool IsUnknownCommandReply(DWORD code) { return code == 500 || code == 502 || code == 504; }

struct DownloadTarget {
    int fd = -1;
    curl_off_t written = 0;
    int writeErrno = 0;
    bool tooLarge = false;
};

size_t WriteToFile(char* data, size_t size, size_t count, void* self) {
    auto* target = static_cast<DownloadTarget*>(self);
    const size_t bytes = size * count;
    if (target->written + static_cast<curl_off_t>(bytes) > MAX_DOWNLOAD_BYTES) {
        target->tooLarge = true;
        return 0;
    }
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::write(target->fd, data + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            target->writeErrno = errno;
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    target->written += static_cast<curl_off_t>(bytes);
    return bytes;
}

size_t AppendToListing(char* data, size_t size, size_t count, void* self) {
    auto* listing = static_cast<std::string*>(self);
    const size_t bytes = size * count;
    if (listing->size() + bytes > MAX_LISTING_BYTES) return 0;
    listing->append(data, bytes);
    return bytes;
}

// A replacing file keeps the access rights of the one it replaces.
mode_t TargetMode(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    return 0644;
}

}  // namespace

DWORD ToInternetError(int curlCode, bool cancelled) {
    const auto code = static_cast<CURLcode>(curlCode);
    if (code == CURLE_OK) return ERROR_SUCCESS;
    if (cancelled || code == CURLE_ABORTED_BY_CALLBACK) return ERROR_CANCELLED;
    switch (code) {
        case CURLE_REMOTE_FILE_NOT_FOUND:
            return ERROR_FILE_NOT_FOUND;
        // The server said no: its own reply says why.
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_WEIRD_227_FORMAT:
        case CURLE_FTP_COULDNT_SET_TYPE:
        case CURLE_FTP_COULDNT_RETR_FILE:
        case CURLE_QUOTE_ERROR:
        case CURLE_FTP_PORT_FAILED:
        case CURLE_LOGIN_DENIED:
            return INTERNET_EXTENDED_ERROR;
        default:
            break;
    }
    const DWORD mapped = INTERNET_ERROR_BASE + static_cast<DWORD>(code);
    return mapped <= INTERNET_ERROR_LAST ? mapped : INTERNET_ERROR_BASE;
}

// The library's handles and what its callbacks see of the request under way. Everything but
// `cancelled` and the socket list belongs to the requesting thread.
struct CFtpClient::Transfer {
    Transfer(std::string agentName, FtpTimeouts limits) : agent(std::move(agentName)), timeouts(limits) {}
    ~Transfer() { CleanUp(); }

    std::string agent;
    FtpTimeouts timeouts;
    std::function<void()> onConnected;
    std::atomic<bool> cancelled{false};
    std::mutex socketLock;
    std::vector<curl_socket_t> sockets;
    CURL* curl = nullptr;
    CURLM* multi = nullptr;  // holds the kept connection between requests
    DWORD lastReplyCode = 0;
    // The request under way: its rate check, and the server's SIZE answer (-1 without one).
    bool rateChecked = false;
    bool tooSlow = false;
    std::chrono::steady_clock::time_point windowStart;
    curl_off_t windowBytes = 0;
    curl_off_t announcedSize = -1;

    // The kept connection lives in the multi handle's cache: its cleanup says QUIT.
    void CleanUp() {
        if (multi) curl_multi_cleanup(multi);
        multi = nullptr;
        if (curl) curl_easy_cleanup(curl);
        curl = nullptr;
    }

    void Cancel() {
        cancelled = true;
        std::lock_guard guard(socketLock);
        for (const curl_socket_t s : sockets) ::shutdown(s, SHUT_RDWR);
    }

    DWORD Result(CURLcode code) const { return ToInternetError(code, cancelled.load()); }

    // One transfer on the multi handle, so that the connection is kept between them. Between
    // the passive reply and the data connection, libcurl (7.88) leaves a reused FTP connection
    // with no socket to wait on and would sleep out its full second (curl_easy_perform does, for
    // every listing and file): with nothing to wait on, it is run again after 1 ms.
    CURLcode Run() {
        if (!multi || curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
        CURLcode result = CURLE_FAILED_INIT;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) break;
            if (running == 0) {
                int queued = 0;
                while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                    if (message->msg == CURLMSG_DONE && message->easy_handle == curl) result = message->data.result;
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
        curl_multi_remove_handle(multi, curl);
        return result;
    }

    static curl_socket_t OpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
        auto* transfer = static_cast<Transfer*>(self);
        if (transfer->cancelled) return CURL_SOCKET_BAD;
        const curl_socket_t s = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (s == CURL_SOCKET_BAD) return s;
        std::lock_guard guard(transfer->socketLock);
        transfer->sockets.push_back(s);
        return s;
    }

    static int CloseSocket(void* self, curl_socket_t s) {
        auto* transfer = static_cast<Transfer*>(self);
        {
            std::lock_guard guard(transfer->socketLock);
            std::erase(transfer->sockets, s);
        }
        return ::close(s);
    }

    // The transfer callback: a cancel ends the request here, as does a server too slow.
    static int OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
        auto* transfer = static_cast<Transfer*>(self);
        if (transfer->cancelled) return 1;
        return transfer->IsTooSlow(received) ? 1 : 0;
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
        auto* transfer = static_cast<Transfer*>(self);
        // Only ever the answer to our own SIZE: the library is told not to ask for sizes.
        if (code == 213 && line.size() > 4 && line[3] == ' ' &&
            line.find_first_not_of("0123456789", 4) == std::string::npos && line.size() - 4 <= 18) {
            transfer->announcedSize = std::stoll(line.substr(4));
        }
        // A server's words are shown and may end up in JSON: no control bytes, no broken UTF-8.
        SetLastServerResponse(code, PrintableName(line));
        transfer->lastReplyCode = code;
        if (code == 220 && line.size() > 3 && line[3] == ' ' && transfer->onConnected) transfer->onConnected();
        return bytes;
    }

    // One request on the kept connection; options of an earlier request do not carry over.
    // rateChecked: a listing or download, whose rate must not stay below the floor.
    template <class Setup>
    CURLcode Perform(const std::string& url, bool rateCheck, Setup&& setup) {
        if (!curl) return CURLE_OUT_OF_MEMORY;
        curl_easy_reset(curl);
        rateChecked = rateCheck;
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
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::OnResponseLine);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &Transfer::OpenSocket);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &Transfer::CloseSocket);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this);
        setup(curl);
        return Run();
    }

    CURLcode Touch(const std::string& url) {
        return Perform(url, false, [](CURL* handle) { curl_easy_setopt(handle, CURLOPT_NOBODY, 1L); });
    }

    CURLcode ReadListing(const std::string& url, const char* command, std::string& text) {
        text.clear();
        return Perform(url, true, [&](CURL* handle) {
            if (command) curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, command);
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendToListing);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, &text);
        });
    }
};

CFtpClient::CFtpClient(std::string agent, FtpTimeouts timeouts)
    : m_transfer(std::make_unique<Transfer>(std::move(agent), timeouts)) {
    RegisterInternetErrorTexts();
}

CFtpClient::~CFtpClient() = default;

void CFtpClient::OnConnected(std::function<void()> handler) { m_transfer->onConnected = std::move(handler); }

DWORD CFtpClient::Open() {
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global != CURLE_OK) return ToInternetError(global, false);
    if (!m_transfer->curl) m_transfer->curl = curl_easy_init();
    if (!m_transfer->multi) m_transfer->multi = curl_multi_init();
    if (!m_transfer->curl || !m_transfer->multi) return ENOMEM;
    return ERROR_SUCCESS;
}

void CFtpClient::Close() { m_transfer->CleanUp(); }

void CFtpClient::Cancel() { m_transfer->Cancel(); }

bool CFtpClient::IsCancelled() const { return m_transfer->cancelled.load(); }

std::string CFtpClient::DirectoryUrl() const {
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

DWORD CFtpClient::Connect(const FtpServerAddress& address) {
    m_address = address;
    m_directory.clear();
    const CURLcode code = m_transfer->Touch(m_address.Url());
    long osErrno = 0;
    if (code != CURLE_OK && m_transfer->curl) curl_easy_getinfo(m_transfer->curl, CURLINFO_OS_ERRNO, &osErrno);
    m_connectErrno = static_cast<int>(osErrno);
    return m_transfer->Result(code);
}

std::string CFtpClient::ConnectFailureText(DWORD error) const {
    std::string reason;
    if (m_connectErrno != 0) {
        reason = GetErrorText(static_cast<DWORD>(m_connectErrno));
    } else if (error == INTERNET_EXTENDED_ERROR) {
        DWORD responseCode = 0;
        GetLastServerResponse(responseCode, reason);
    }
    if (reason.empty()) reason = GetErrorText(error);
    return Format(IDS_FTP_CONNECT_FAILED, m_address.host, m_address.port, reason, error);
}

DWORD CFtpClient::ChangeDirectory(const std::string& directory) {
    m_directory = directory;
    return m_transfer->Result(m_transfer->Touch(DirectoryUrl()));
}

DWORD CFtpClient::List(FtpListing& listing) {
    m_detail.clear();
    listing = {};
    const std::string url = DirectoryUrl();
    std::string text;
    CURLcode code = m_transfer->ReadListing(url, "MLSD", text);
    if (code == CURLE_OK) {
        listing.entries = ParseMachineListing(text);
    } else if (code == CURLE_FTP_COULDNT_RETR_FILE && IsUnknownCommandReply(m_transfer->lastReplyCode)) {
        // Its LIST lines, read here: the library's own reader gives up on the whole listing at
        // the first line it cannot read.
        code = m_transfer->ReadListing(url, nullptr, text);
        if (code == CURLE_OK) listing.entries = ParseListLines(text, listing.unreadable);
    }
    if (code == CURLE_ABORTED_BY_CALLBACK && m_transfer->tooSlow) {
        code = CURLE_OPERATION_TIMEDOUT;
        m_detail = m_transfer->TooSlowText(m_address.host, Format(IDS_FTP_LISTING_OF, m_directory));
    }
    return m_transfer->Result(code);
}

DWORD CFtpClient::Fetch(const std::string& remoteName, const std::string& localPath,
                        std::unique_ptr<CFtpDownloadedFile>& file) {
    m_detail.clear();
    file.reset();
    // The name also goes into a SIZE command: nothing but a plain name may get that far.
    if (!IsSafeFileName(remoteName)) return ERROR_INVALID_DATA;
    DownloadTarget target;
    const std::string temp = CreateDownloadFile(FolderOf(localPath), target.fd);
    if (target.fd < 0) return static_cast<DWORD>(errno);
    // The size is asked for here, not by the library: told a size, it stops reading there and
    // calls a longer file complete. "*": a server without SIZE is no failure.
    curl_slist* sizeCommand = curl_slist_append(nullptr, ("*SIZE " + remoteName).c_str());
    Transfer& transfer = *m_transfer;
    const CURLcode code = transfer.Perform(DirectoryUrl() + Escape(remoteName), true, [&](CURL* handle) {
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteToFile);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &target);
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, MAX_DOWNLOAD_BYTES);
        curl_easy_setopt(handle, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        curl_easy_setopt(handle, CURLOPT_PREQUOTE, sizeCommand);
    });
    curl_slist_free_all(sizeCommand);
    DWORD error = transfer.Result(code);
    if (code == CURLE_ABORTED_BY_CALLBACK && transfer.tooSlow && !transfer.cancelled) {
        error = INTERNET_ERROR_BASE + CURLE_OPERATION_TIMEDOUT;
        m_detail = transfer.TooSlowText(m_address.host, remoteName);
    } else if (error != ERROR_SUCCESS && target.writeErrno != 0 && code == CURLE_WRITE_ERROR) {
        error = static_cast<DWORD>(target.writeErrno);
    } else if (error != ERROR_SUCCESS && target.tooLarge) {
        error = INTERNET_ERROR_BASE + CURLE_FILESIZE_EXCEEDED;
    } else if (error == ERROR_SUCCESS && transfer.announcedSize >= 0 && target.written != transfer.announcedSize) {
        error = INTERNET_ERROR_BASE + CURLE_PARTIAL_FILE;
        m_detail = Format(IDS_FTP_SIZE_MISMATCH, m_address.host, remoteName, std::to_string(transfer.announcedSize),
                          std::to_string(target.written));
    }
    if (error == ERROR_SUCCESS) {
        ::fchmod(target.fd, TargetMode(localPath));
        if (::fsync(target.fd) != 0) error = static_cast<DWORD>(errno);
    }
    // Its lock stays until it is in place or gone: a check of its content still follows. A
    // failed one goes while still locked, so no sweep trips over it.
    auto downloaded = std::make_unique<CFtpDownloadedFile>(temp, localPath, target.fd);
    if (error == ERROR_SUCCESS) file = std::move(downloaded);
    return error;
}
