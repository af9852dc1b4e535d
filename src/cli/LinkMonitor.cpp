#include "cli/LinkMonitor.h"

namespace {

// A command as the user would recognise it; packets by their size.
std::string Describe(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= CLinkMonitor::kPacketLength) return "a " + std::to_string(bytes.size()) + "-byte packet";
    std::string text;
    for (std::uint8_t b : bytes) {
        if (b < 0x20 || b >= 0x7F) return "a " + std::to_string(bytes.size()) + "-byte block";
        text += static_cast<char>(b);
    }
    return text;
}

}  // namespace

std::optional<double> CLinkMonitor::SearchSeconds() const {
    if (!m_searchSince) return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - *m_searchSince).count();
}

void CLinkMonitor::OnOpen(const std::string& name, DWORD speed, DWORD error) {
    // A new line: nothing was sent on it yet.
    m_searchSince.reset();
    m_lastSent.clear();
    if (m_next) m_next->OnOpen(name, speed, error);
}

void CLinkMonitor::OnWrite(std::span<const std::uint8_t> bytes, DWORD speed, DWORD error) {
    if (error == 0) {
        m_written += bytes.size();
        if (bytes.size() >= kPacketLength) ++m_packets;
    }
    // The identity poll is the search: every poll until something else is sent belongs to it.
    const bool poll = bytes.size() == 2 && bytes[0] == '=' && bytes[1] == ';';
    if (poll && !m_searchSince) {
        m_searchSince = Clock::now();
        m_beforeSearch = m_lastSent;
    } else if (!poll) {
        m_searchSince.reset();
        m_lastSent = Describe(bytes);
    }
    if (m_next) m_next->OnWrite(bytes, speed, error);
}

void CLinkMonitor::OnRead(std::span<const std::uint8_t> bytes, DWORD speed) {
    m_read += bytes.size();
    if (m_next) m_next->OnRead(bytes, speed);
}

void CLinkMonitor::OnPurge(std::span<const std::uint8_t> discarded, DWORD speed, DWORD error) {
    m_read += discarded.size();
    if (m_next) m_next->OnPurge(discarded, speed, error);
}

void CLinkMonitor::OnSpeed(DWORD from, DWORD to, DWORD error) {
    if (m_next) m_next->OnSpeed(from, to, error);
}

void CLinkMonitor::OnClose(DWORD speed) {
    m_searchSince.reset();
    if (m_next) m_next->OnClose(speed);
}
