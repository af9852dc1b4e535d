#pragma once
#include <mutex>
#include <utility>

#include "serial/SerialLink.h"

// The link's notice, replaceable on the GUI thread while the reader thread tells it.
class CLinkNotifier {
public:
    explicit CLinkNotifier(LinkNotify notify = {}) : m_notify(std::move(notify)) {}
    void Set(LinkNotify notify) {
        std::lock_guard lock(m_mutex);
        m_notify = std::move(notify);
    }
    // Told under the lock, so a notice never reaches an owner that has just replaced it; the
    // notice only posts, so the lock is held for no longer than that.
    void operator()() const {
        std::lock_guard lock(m_mutex);
        if (m_notify) m_notify();
    }

private:
    mutable std::mutex m_mutex;
    LinkNotify m_notify;
};
