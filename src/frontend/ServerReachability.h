#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frontend/NetworkPortList.h"
#include "platform/Types.h"
#include "platform/Window.h"
#include "serial/PortDiscovery.h"

// What is known of whether a serial server takes connections.
struct ServerReach {
    enum class State { Unknown, Reachable, Unreachable };
    State state = State::Unknown;
    DWORD error = 0;  // why it cannot be reached
};

// Checks serial servers off the GUI thread: a TCP connection with a bound, closed again at once
// (the server opens its serial device for it, so nothing checks on a timer; only when asked).
// Results come back on the loop's thread as WM_SERVER_CHECKED, and onChanged is told each server
// whose state is not what it was before its check. A server checked within the last freshMs is
// not checked again: the list that a change refreshes asks for it at once.
class CServerReachability final : public CWindow {
public:
    static constexpr DWORD kDefaultTimeoutMs = 2000;
    static constexpr DWORD kDefaultFreshMs = 3000;
    using ChangeHandler =
        std::function<void(const std::string& port, const ServerReach& before, const ServerReach& now)>;

    explicit CServerReachability(ChangeHandler onChanged, DWORD timeoutMs = kDefaultTimeoutMs,
                                 DWORD freshMs = kDefaultFreshMs);
    // Waits for the checks under way: each ends within its bound.
    ~CServerReachability() override;

    // Starts a check of each rfc2217:// port that is not being checked already; other names are
    // left alone.
    void Check(const std::vector<std::string>& ports);
    // What the last check of the port found, also while it is checked again.
    ServerReach Get(const std::string& port) const;
    bool IsChecking() const { return !m_workers.empty(); }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    struct Results;
    ChangeHandler m_onChanged;
    DWORD m_timeoutMs;
    DWORD m_freshMs;
    std::map<std::string, DWORD> m_checkedAt;  // GetTickCount() when each check ended
    std::shared_ptr<Results> m_results;
    std::map<std::string, ServerReach> m_known;
    std::map<std::string, ServerReach> m_beforeCheck;
    std::map<std::string, std::thread> m_workers;
};

// A serial server as the Port page lists it: the port's name, and its description with what is
// known of it ("Rack 3 (unreachable: Connection refused)"). A server is listed whether or not it
// can be reached.
SerialPortInfo GetNetworkPortInfo(const NetworkPortEntry& entry, const ServerReach& reach);

// The log's line when a server's state changed on a check: it cannot be reached, or it can be
// again; empty when that is no news (the first check found it reachable).
std::string DescribeReachChange(const std::string& port, const ServerReach& before, const ServerReach& now);
