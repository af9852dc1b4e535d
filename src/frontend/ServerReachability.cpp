/*
 * Runs each server check on a thread of its own and brings the outcome back to the message loop's
 * thread. Check starts a worker, which stores its error code in the shared Results and posts
 * WM_SERVER_CHECKED. OnMessage then collects the stored codes, joins the workers, updates what is
 * known and calls the handler on a change. Only Results is shared with the workers, so the other
 * maps need no lock as long as they stay on the loop's thread.
 */
#include "frontend/ServerReachability.h"

#include <mutex>

#include "serial/NetworkPortName.h"
#include "serial/ServerConnect.h"
#include "text/ErrorText.h"
#include "text/Messages.h"

// What the checks found and not yet taken by the loop's thread: the port and its result.
struct CServerReachability::Results {
    std::mutex lock;
    std::map<std::string, DWORD> done;
};

CServerReachability::CServerReachability(ChangeHandler onChanged, DWORD timeoutMs, DWORD freshMs)
    : m_onChanged(std::move(onChanged)),
      m_timeoutMs(timeoutMs),
      m_freshMs(freshMs),
      m_results(std::make_shared<Results>()) {}

CServerReachability::~CServerReachability() {
    // Destroying a std::thread that is still joinable ends the program, so each worker left is
    // joined first.
    for (auto& [port, worker] : m_workers) worker.join();
}

void CServerReachability::Check(const std::vector<std::string>& ports) {
    for (const std::string& port : ports) {
        NetworkPortName server;
        std::string reason;
        if (ParseNetworkPortName(port, server, reason) != 0 || m_workers.count(port) != 0) continue;
        // With 3000 ms, a check that ended at tick 10000 is not repeated at 12000 but is at 13000.
        if (const auto at = m_checkedAt.find(port); at != m_checkedAt.end() && GetTickCount() - at->second < m_freshMs)
            continue;
        // What the list shows meanwhile is what the last check found.
        m_beforeCheck[port] = Get(port);
        // The worker gets copies and a share of Results, never this, so it cannot touch the maps
        // of the loop's thread.
        m_workers.emplace(port,
                          std::thread([results = m_results, hwnd = GetHwnd(), port, server, timeoutMs = m_timeoutMs] {
                              const DWORD error = CheckServerReachable(server, timeoutMs);
                              {
                                  const std::lock_guard guard(results->lock);
                                  results->done[port] = error;
                              }
                              // Posted after the result is stored, so the message cannot arrive
                              // before there is something to collect.
                              PostMessage(hwnd, WM_SERVER_CHECKED, 0, 0);
                          }));
    }
}

ServerReach CServerReachability::Get(const std::string& port) const {
    const auto found = m_known.find(port);
    return found == m_known.end() ? ServerReach{} : found->second;
}

LRESULT CServerReachability::OnMessage(UINT msg, WPARAM, LPARAM) {
    if (msg != WM_SERVER_CHECKED) return 0;
    std::map<std::string, DWORD> done;
    {
        const std::lock_guard guard(m_results->lock);
        // Emptying the shared map at once lets joins and handlers run without the lock. One
        // message may collect several results; a later one then finds nothing and does no harm.
        done.swap(m_results->done);
    }
    for (const auto& [port, error] : done) {
        if (auto worker = m_workers.find(port); worker != m_workers.end()) {
            // The wait is short: the worker has stored its result and has at most the post left to
            // do.
            worker->second.join();
            m_workers.erase(worker);
        }
        const ServerReach now{error == 0 ? ServerReach::State::Reachable : ServerReach::State::Unreachable, error};
        m_known[port] = now;
        // Set before the handler runs, so a Check called from it finds this port fresh and skips
        // it.
        m_checkedAt[port] = GetTickCount();
        const ServerReach before = m_beforeCheck[port];
        if ((before.state != now.state || before.error != now.error) && m_onChanged) m_onChanged(port, before, now);
    }
    return 0;
}

SerialPortInfo GetNetworkPortInfo(const NetworkPortEntry& entry, const ServerReach& reach) {
    SerialPortInfo info;
    info.name = GetNetworkPortName(entry);
    info.description = entry.description.empty() ? std::string("Serial server") : entry.description;
    if (reach.state == ServerReach::State::Unreachable)
        info.description += " (unreachable: " + GetErrorText(reach.error) + ")";
    return info;
}

std::string DescribeReachChange(const std::string& port, const ServerReach& before, const ServerReach& now) {
    if (now.state == ServerReach::State::Unreachable)
        return "Serial server cannot be reached: " + port + ": " + GetErrorText(now.error);
    if (now.state == ServerReach::State::Reachable && before.state == ServerReach::State::Unreachable)
        return "Serial server can be reached again: " + port;
    return {};
}
