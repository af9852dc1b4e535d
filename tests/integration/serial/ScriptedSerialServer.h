#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "serial/TelnetCodec.h"

// A serial device server on 127.0.0.1 that plays a script against one client: what an RFC 2217
// server does right, late, or not at all. The script runs on the server's thread with the
// connection; what the client sent is decoded into data and commands as it comes.
class CScriptedSerialServer {
public:
    using Bytes = std::vector<std::uint8_t>;

    // On 127.0.0.1, or on ::1 with ipv6; Listening() is false where the machine has no such address.
    explicit CScriptedSerialServer(bool ipv6 = false) : m_ipv6(ipv6) {
        m_listen = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (ipv6) {
            auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
            address->sin6_family = AF_INET6;
            address->sin6_addr = in6addr_loopback;
            length = sizeof *address;
        } else {
            auto* address = reinterpret_cast<sockaddr_in*>(&storage);
            address->sin_family = AF_INET;
            address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *address;
        }
        m_listening =
            ::bind(m_listen, reinterpret_cast<sockaddr*>(&storage), length) == 0 && ::listen(m_listen, 4) == 0;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&storage), &length);
        m_port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                            : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }
    bool Listening() const { return m_listening; }
    ~CScriptedSerialServer() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_client >= 0) ::close(m_client);
        ::close(m_listen);
    }

    bool Stopping() const { return m_stop; }
    std::string Name() const {
        return std::string("rfc2217://") + (m_ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(m_port);
    }

    // Accepts one client and runs the script with it.
    // nagle: leave the server's small answers to the kernel's coalescing, as many servers do.
    void Run(std::function<void(CScriptedSerialServer&)> script, bool nagle = false) {
        m_thread = std::thread([this, script = std::move(script), nagle] {
            pollfd in{m_listen, POLLIN, 0};
            while (!m_stop && ::poll(&in, 1, 50) == 0) {
            }
            if (m_stop) return;
            m_client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (m_client < 0) return;
            const int noDelay = nagle ? 0 : 1;
            ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
            script(*this);
        });
    }

    void Send(const Bytes& bytes) {
        [[maybe_unused]] ssize_t n = ::send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void SendOption(std::uint8_t verb, std::uint8_t option) {
        Bytes b;
        Telnet::AppendOption(verb, option, b);
        Send(b);
    }
    void SendData(const Bytes& data) {
        Bytes b;
        Telnet::AppendEscaped(data, b);
        Send(b);
    }
    void Answer(std::uint8_t command, const Bytes& value) {
        Bytes b;
        Telnet::AppendComPortCommand(command + Telnet::kServerReplyOffset, value, b);
        Send(b);
    }
    // What an RFC 2217 server says first.
    void Greet() {
        SendOption(Telnet::kDo, Telnet::kOptionBinary);
        SendOption(Telnet::kWill, Telnet::kOptionBinary);
        SendOption(Telnet::kDo, Telnet::kOptionComPort);
    }
    void Close() {
        ::close(m_client);
        m_client = -1;
    }

    // Reads until the client's COM port command `command` came (its value), or the stop; the
    // commands and data before it are kept.
    bool WaitForCommand(std::uint8_t command, Bytes* value = nullptr, int timeoutMs = 10000) {
        return Pump(timeoutMs, [&] {
            for (size_t i = m_seen; i < m_events.size(); ++i) {
                const Telnet::Event& e = m_events[i];
                if (e.verb == Telnet::kSb && !e.payload.empty() && e.payload[0] == command) {
                    m_seen = i + 1;
                    if (value) value->assign(e.payload.begin() + 1, e.payload.end());
                    return true;
                }
            }
            return false;
        });
    }
    bool WaitForData(size_t count, int timeoutMs = 10000) {
        return Pump(timeoutMs, [&] { return m_data.size() >= count; });
    }
    // Reads what comes until the client closes or the stop.
    void Drain() {
        Pump(60000, [] { return false; });
    }

    Bytes Data() {
        std::lock_guard guard(m_lock);
        return m_data;
    }
    std::vector<Telnet::Event> Events() {
        std::lock_guard guard(m_lock);
        return m_events;
    }

private:
    bool Pump(int timeoutMs, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            {
                std::lock_guard guard(m_lock);
                if (done()) return true;
            }
            if (m_stop || m_client < 0 || std::chrono::steady_clock::now() >= deadline) return false;
            pollfd in{m_client, POLLIN, 0};
            if (::poll(&in, 1, 20) <= 0) continue;
            std::uint8_t chunk[4096];
            const ssize_t n = ::recv(m_client, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            std::lock_guard guard(m_lock);
            m_decoder.Feed(std::span(chunk, static_cast<size_t>(n)), m_data, m_events);
        }
    }

    bool m_ipv6 = false;
    bool m_listening = false;
    int m_listen = -1;
    int m_client = -1;
    unsigned m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    Telnet::CDecoder m_decoder;
    Bytes m_data;
    std::vector<Telnet::Event> m_events;
    size_t m_seen = 0;
};
