/*
 * Holds a download in a locked temporary file, which Commit moves to its target and the destructor
 * otherwise deletes.
 */
#include "download/DownloadedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/LastError.h"

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

CFtpDownloadedFile::CFtpDownloadedFile(std::string tempPath, std::string targetPath, int lockedFd)
    : m_tempPath(std::move(tempPath)), m_targetPath(std::move(targetPath)), m_fd(lockedFd) {}

CFtpDownloadedFile::~CFtpDownloadedFile() {
    if (!m_committed) ::unlink(m_tempPath.c_str());
    if (m_fd >= 0) ::close(m_fd);
}

BOOL CFtpDownloadedFile::Commit() {
    // rename replaces an existing target in one step; on failure the temporary file is left to the
    // destructor.
    if (::rename(m_tempPath.c_str(), m_targetPath.c_str()) != 0) {
        SetLastError(static_cast<DWORD>(errno));
        return FALSE;
    }
    m_committed = true;
    ::close(m_fd);
    m_fd = -1;
    // Syncing the folder makes the rename itself last through a crash; a failure here is ignored,
    // as the file is already in place.
    const int folder = ::open(FolderOf(m_targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return TRUE;
}
