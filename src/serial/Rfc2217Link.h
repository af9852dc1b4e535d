#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "serial/LinkNotifier.h"
#include "serial/LinkReader.h"
#include "serial/NetworkPortName.h"
#include "serial/ReceiveQueue.h"
#include "serial/SerialLink.h"
#include "serial/TelnetCodec.h"

// A serial port behind a serial device server, over Telnet with the COM Port Control option
// (RFC 2217): binary mode both ways, the line at 8N1 without flow control, the speed set by
// the server. Like the termios link, a reader thread moves arriving data into a 4096-byte
// receive queue and posts WM_SERIAL_EVENT for each batch. A server that closes or resets the
// connection is the device gone (EIO).
class CRfc2217Link final : public ISerialLink {
public:
    static constexpr size_t kQueueSize = 4096;
    static constexpr DWORD kDefaultWriteTimeoutMs = 10000;
    // How long a speed change waits for the server to say it set the line.
    static constexpr DWORD kDefaultAnswerTimeoutMs = 2000;

    // Takes ownership of a connected TCP socket.
    CRfc2217Link(int socket, NetworkPortName server, LinkNotify notify);
    ~CRfc2217Link() override;
    CRfc2217Link(const CRfc2217Link&) = delete;
    CRfc2217Link& operator=(const CRfc2217Link&) = delete;

    // Starts the reader, agrees on the options and sets the line to 8N1 at the highest speed,
    // waiting for the server's answer until timeoutMs has passed. 0, or the reason the server
    // cannot be used; failedStep then says which step failed (0: the server's answer).
    DWORD Start(DWORD timeoutMs, UINT& failedStep);

    DWORD Read(std::span<std::uint8_t> buffer, size_t& bytesRead) override;
    DWORD Write(std::span<const std::uint8_t> data) override;
    DWORD PurgeReceive() override;
    DWORD CancelIo() override { return 0; }  // nothing is ever left pending
    DWORD SetSpeed(DWORD bitsPerSecond) override;
    DWORD GetSpeed() const override { return m_speed; }
    void SetNotify(LinkNotify notify) override { m_notify.Set(std::move(notify)); }
    bool StopReader(DWORD timeoutMs) override;
    bool HasReader() const override;
    DWORD GetDeviceGoneError() const override;

    const NetworkPortName& Server() const { return m_server; }
    // Bytes the reader has queued and nobody has read yet (any thread).
    size_t QueuedBytes() const { return m_queue.Size(); }
    void SetWriteTimeout(DWORD ms) { m_writeTimeoutMs = ms; }
    void SetAnswerTimeout(DWORD ms) { m_answerTimeoutMs = ms; }

private:
    void ReaderLoop();
    // Takes a chunk from the server under m_streamLock: data for the queue (unless discard),
    // commands answered. The number of bytes received, 0 when none were waiting, or -1 with
    // m_failure set when the connection ended.
    ssize_t ReceiveLocked(size_t room, std::vector<std::uint8_t>& data, bool wait);
    void HandleEvents(const std::vector<Telnet::Event>& events);
    // Sends bytes whole or fails; the data of one Write is never split by a command.
    DWORD Send(std::span<const std::uint8_t> bytes);
    DWORD SendLocked(std::span<const std::uint8_t> bytes);
    // Sends the answers the reader queued, unless a sender is busy: that one sends them.
    void FlushAnswers();
    // Sends SET-BAUDRATE and waits for the server's answer; 0 when the line runs at the speed.
    DWORD RequestSpeed(DWORD bitsPerSecond, DWORD timeoutMs);
    void NoteFailure(DWORD code);  // first failure wins

    int m_socket;
    NetworkPortName m_server;
    DWORD m_speed = 0;
    DWORD m_writeTimeoutMs = kDefaultWriteTimeoutMs;
    DWORD m_answerTimeoutMs = kDefaultAnswerTimeoutMs;
    CLinkNotifier m_notify;
    std::atomic<DWORD> m_failure{0};
    CReceiveQueue m_queue{kQueueSize};

    // Held from a recv until its data is queued and its commands handled, by the reader and by
    // a purge, as the termios link holds its purge lock around read().
    std::mutex m_streamLock;
    Telnet::CDecoder m_decoder;          // guarded by m_streamLock
    Telnet::CNegotiation m_negotiation;  // guarded by m_streamLock

    std::mutex m_sendLock;  // one sender at a time
    std::mutex m_answerLock;
    std::vector<std::uint8_t> m_answers;  // guarded by m_answerLock

    // What the server said, for the threads that wait for it.
    std::mutex m_stateLock;
    std::condition_variable m_stateChanged;
    bool m_comPortOn = false;       // guarded by m_stateLock
    bool m_comPortRefused = false;  // guarded by m_stateLock
    // The server's answers to SET-BAUDRATE not yet taken, oldest first, and how many requests
    // gave up waiting: their answers may still come and are not taken for a later one's.
    std::deque<std::uint32_t> m_speedAnswers;  // guarded by m_stateLock
    size_t m_lateSpeedAnswers = 0;             // guarded by m_stateLock

    CLinkReader m_reader;
};

class CRfc2217LinkFactory final : public ISerialLinkFactory {
public:
    // How long a server may take to accept the connection and to answer the set-up.
    static constexpr DWORD kDefaultConnectTimeoutMs = 5000;

    std::unique_ptr<ISerialLink> Open(const std::string& name, LinkNotify notify, DWORD& error) override;
    UINT GetFailedStep() const override { return m_failedStep; }
    void SetConnectTimeout(DWORD ms) { m_connectTimeoutMs = ms; }

private:
    UINT m_failedStep = 0;
    DWORD m_connectTimeoutMs = kDefaultConnectTimeoutMs;
};
