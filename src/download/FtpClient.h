#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/DownloadedFile.h"
#include "download/FtpListing.h"
#include "download/FtpServerAddress.h"
#include "platform/Types.h"

constexpr DWORD ERROR_FILE_NOT_FOUND = 2;

// Time limits of every request. A listing or file whose average rate over slowWindowSeconds
// stays below slowRateBytes per second is dropped, so neither a stalled nor a trickling server
// can hold a run forever.
struct FtpTimeouts {
    long connectSeconds = 30;
    long responseSeconds = 60;
    unsigned slowRateBytes = 1024;
    unsigned slowWindowSeconds = 60;
};

// The library's result as a result code: 0, ERROR_CANCELLED, ERROR_FILE_NOT_FOUND for a remote
// file that is gone, the extended error (12003, the server's last response keeps the reason)
// for refusals the server sent, otherwise 12000 + the library's code.
DWORD ToInternetError(int curlCode, bool cancelled);

// What a directory's listing held.
struct FtpListing {
    std::vector<FtpEntry> entries;
    std::vector<std::string> unreadable;  // lines that were no entry
};

// One anonymous, passive FTP connection for the thread that runs a copy or a check: every
// request blocks until it is done and returns its result code (0 on success). The connection is
// kept from one request to the next. Cancel, from any thread, ends the request under way at once
// (its transfer callback gives up and the sockets are shut down) and fails every later one with
// ERROR_CANCELLED.
class CFtpClient {
public:
    CFtpClient(std::string agent, FtpTimeouts timeouts);
    ~CFtpClient();
    CFtpClient(const CFtpClient&) = delete;
    CFtpClient& operator=(const CFtpClient&) = delete;

    // Called on the requesting thread whenever the server greets: a connection to it stands.
    void OnConnected(std::function<void()> handler);
    // The transfer library, before the first request; its code when it cannot be had.
    DWORD Open();
    // Logs in anonymously.
    DWORD Connect(const FtpServerAddress& address);
    // A failed connect in plain words: server, port, and the system's reason where there is one
    // ("Connection refused"), else the server's last answer or the library's text; the code last.
    std::string ConnectFailureText(DWORD error) const;
    // Relative to the server's start directory (and the setting's path).
    DWORD ChangeDirectory(const std::string& directory);
    // The current directory: its machine listing, or the LIST lines of a server without one.
    DWORD List(FtpListing& listing);
    // Downloads a file of the current directory into a new temporary file beside localPath and
    // hands it over, not yet in place. A download whose length differs from the server's SIZE
    // answer fails (12018), as does one that was too slow (12028); FailureDetail says so.
    DWORD Fetch(const std::string& remoteName, const std::string& localPath, std::unique_ptr<CFtpDownloadedFile>& file);
    // What the last listing or download that failed left in words; empty when its code says all.
    const std::string& FailureDetail() const { return m_detail; }
    // Says goodbye to the server and closes the connection; the destructor does it otherwise.
    void Close();

    // Any thread.
    void Cancel();
    bool IsCancelled() const;

private:
    struct Transfer;
    std::string DirectoryUrl() const;

    std::unique_ptr<Transfer> m_transfer;
    FtpServerAddress m_address;
    std::string m_directory;
    std::string m_detail;
    int m_connectErrno = 0;
};
