#pragma once
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "serial/LinkTap.h"

// Every byte each way as text lines a support engineer can read: time since the log began,
// the port speed, the direction ("> " to the unit, "< " from it, "x " read but thrown away
// by a purge), the count, the bytes in hexadecimal and as text, 16 to a line. Bytes read within
// a few milliseconds of each other share an entry, timed at the first.
class CWireLog final : public ILinkObserver {
public:
    CWireLog() = default;
    ~CWireLog() override;
    CWireLog(const CWireLog&) = delete;
    CWireLog& operator=(const CWireLog&) = delete;

    // Creates or empties the file. False with the reason in error.
    bool Open(const std::string& path, std::string& error);
    // Told once, with the reason, when a write to the log fails (a full disk): the log is then
    // incomplete, and nothing more is written to it.
    void SetFaultReport(std::function<void(const std::string& reason)> report) { m_onFault = std::move(report); }

    void OnOpen(const std::string& name, DWORD speed, DWORD error) override;
    void OnWrite(std::span<const std::uint8_t> bytes, DWORD speed, DWORD error) override;
    void OnRead(std::span<const std::uint8_t> bytes, DWORD speed) override;
    void OnPurge(std::span<const std::uint8_t> discarded, DWORD speed, DWORD error) override;
    void OnSpeed(DWORD from, DWORD to, DWORD error) override;
    void OnClose(DWORD speed) override;

private:
    double Seconds() const;
    // The host reads a byte at a time; bytes that arrive together make one entry.
    void FlushReads();
    void Bytes(const char* direction, std::span<const std::uint8_t> bytes, DWORD speed, double at);
    void Event(const std::string& text);
    // Flushes what was written; false (reported once) when it did not all reach the file.
    bool Flush();

    std::FILE* m_file = nullptr;
    bool m_failed = false;
    std::function<void(const std::string&)> m_onFault;
    std::vector<std::uint8_t> m_reads;
    double m_readsAt = 0, m_lastReadAt = 0;
    DWORD m_readsSpeed = 0;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};
