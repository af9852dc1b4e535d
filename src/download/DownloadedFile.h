#pragma once
#include <string>

#include "platform/Types.h"

// A completed download that is not in place yet, its file still open and locked (so that no
// sweep of leftovers takes it while it is checked). Deleting it removes the temporary file unless
// it was committed.
class CFtpDownloadedFile {
public:
    CFtpDownloadedFile(std::string tempPath, std::string targetPath, int lockedFd);
    ~CFtpDownloadedFile();
    CFtpDownloadedFile(const CFtpDownloadedFile&) = delete;
    CFtpDownloadedFile& operator=(const CFtpDownloadedFile&) = delete;

    const std::string& GetTempPath() const { return m_tempPath; }
    const std::string& GetTargetPath() const { return m_targetPath; }
    // Renames the file over its target; FALSE with the last error (errno) when that fails.
    BOOL Commit();

private:
    std::string m_tempPath;
    std::string m_targetPath;
    int m_fd = -1;
    bool m_committed = false;
};

// The folder part of a path: "." for a bare name, "/" for a name at the root.
std::string FolderOf(const std::string& path);
