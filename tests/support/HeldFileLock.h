#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

// A file's exclusive flock, held as another program holds it: on an open file of its own, so
// that even an open in this process must wait for it. Kept until Release or the end.
class CHeldFileLock {
public:
    explicit CHeldFileLock(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "could not lock " << path;
    }
    ~CHeldFileLock() { Release(); }
    CHeldFileLock(const CHeldFileLock&) = delete;
    CHeldFileLock& operator=(const CHeldFileLock&) = delete;

    void Release() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};
