#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "serial/LinkTap.h"

// What a j3cli run needs to know of its line: bytes each way, packets sent, and whether the
// host is searching for the unit (polling "=;" and hearing no identity) and since when. Passes
// everything on to a second observer (the wire log), when there is one.
class CLinkMonitor final : public ILinkObserver {
public:
    using Clock = std::chrono::steady_clock;

    void SetForward(ILinkObserver* next) { m_next = next; }
    // A task begins: what was sent before it (the contact's queries) is not its step.
    void BeginTask() {
        m_searchSince.reset();
        m_lastSent.clear();
    }

    std::uint64_t BytesWritten() const { return m_written; }
    std::uint64_t BytesRead() const { return m_read; }
    // Writes too long to be a command: the loaders' packets and blocks.
    std::uint64_t PacketsWritten() const { return m_packets; }
    // Seconds the current search has run, none while the host is not searching.
    std::optional<double> SearchSeconds() const;
    // What the host sent last before the search began ("#LDM;", "a 133-byte packet"), empty
    // when the search came first.
    const std::string& BeforeSearch() const { return m_beforeSearch; }

    void OnOpen(const std::string& name, DWORD speed, DWORD error) override;
    void OnWrite(std::span<const std::uint8_t> bytes, DWORD speed, DWORD error) override;
    void OnRead(std::span<const std::uint8_t> bytes, DWORD speed) override;
    void OnPurge(std::span<const std::uint8_t> discarded, DWORD speed, DWORD error) override;
    void OnSpeed(DWORD from, DWORD to, DWORD error) override;
    void OnClose(DWORD speed) override;

    // A write counts as a packet from this length on.
    static constexpr size_t kPacketLength = 100;

private:
    ILinkObserver* m_next = nullptr;
    std::uint64_t m_written = 0, m_read = 0, m_packets = 0;
    std::optional<Clock::time_point> m_searchSince;
    std::string m_lastSent;
    std::string m_beforeSearch;
};
