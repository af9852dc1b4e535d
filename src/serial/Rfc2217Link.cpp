#include "serial/Rfc2217Link.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/Window.h"
#include "serial/LineSpeed.h"
#include "serial/ServerConnect.h"
#include "serial/WritableWait.h"
#include "text/StringTable.h"

namespace {

constexpr DWORD kInfinite = 0xFFFFFFFF;
using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::unique_ptr<ISerialLink> CRfc2217LinkFactory::Open(const std::string& name, LinkNotify notify, DWORD& error) {
    m_failedStep = 0;
    NetworkPortName server;
    std::string reason;
    error = ParseNetworkPortName(name, server, reason);
    if (error != 0) return nullptr;
    const auto started = Clock::now();
    const int fd = ConnectToServer(server, m_connectTimeoutMs, error);
    if (fd < 0) return nullptr;
    auto link = std::make_unique<CRfc2217Link>(fd, server, std::move(notify));
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    const DWORD left = spent < m_connectTimeoutMs ? m_connectTimeoutMs - static_cast<DWORD>(spent) : 1;
    error = link->Start(left, m_failedStep);
    if (error != 0) return nullptr;
    return link;
}

CRfc2217Link::CRfc2217Link(int socket, NetworkPortName server, LinkNotify notify)
    : m_socket(socket), m_server(std::move(server)), m_notify(std::move(notify)) {}

CRfc2217Link::~CRfc2217Link() {
    m_reader.Stop(kInfinite);
    if (m_socket >= 0) ::close(m_socket);
}

DWORD CRfc2217Link::Start(DWORD timeoutMs, UINT& failedStep) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    failedStep = 0;
    std::vector<std::uint8_t> hello;
    m_negotiation.Start(hello);
    if (const DWORD error = Send(hello); error != 0) return m_failure.load() != 0 ? ECONNRESET : error;
    if (const DWORD error = m_reader.Start([this] { ReaderLoop(); }, failedStep); error != 0) return error;

    {
        std::unique_lock guard(m_stateLock);
        m_stateChanged.wait_until(guard, deadline,
                                  [this] { return m_comPortOn || m_comPortRefused || m_failure.load() != 0; });
        // A server gone at once refused the connection in all but name.
        if (m_failure.load() != 0) return ECONNRESET;
        if (m_comPortRefused) return ERROR_SERIAL_SERVER_NO_PORT_CONTROL;
        if (!m_comPortOn) return ERROR_SERIAL_SERVER_SILENT;
    }
    // The frame as the unit speaks it. SET-CONTROL's answer is not waited for: some servers
    // never give it, and a line without flow control is what they run anyway.
    std::vector<std::uint8_t> setup;
    const std::uint8_t dataSize[1] = {8}, parity[1] = {Telnet::kParityNone}, stop[1] = {Telnet::kStopBitsOne},
                       control[1] = {Telnet::kControlNoFlow};
    Telnet::AppendComPortCommand(Telnet::kSetDataSize, dataSize, setup);
    Telnet::AppendComPortCommand(Telnet::kSetParity, parity, setup);
    Telnet::AppendComPortCommand(Telnet::kSetStopSize, stop, setup);
    Telnet::AppendComPortCommand(Telnet::kSetControl, control, setup);
    if (const DWORD error = Send(setup); error != 0) return error;
    const DWORD error = RequestSpeed(kHighestLineSpeed, static_cast<DWORD>(std::max(MsLeft(deadline), 1)));
    return m_failure.load() != 0 ? ECONNRESET : error;
}

void CRfc2217Link::NoteFailure(DWORD code) {
    DWORD none = 0;
    if (m_failure.compare_exchange_strong(none, code)) {
        // Wake whoever waits for an answer from the server: none will come.
        std::lock_guard guard(m_stateLock);
        m_stateChanged.notify_all();
    }
}

ssize_t CRfc2217Link::ReceiveLocked(size_t room, std::vector<std::uint8_t>& data, bool wait) {
    std::uint8_t chunk[kQueueSize];
    // Data never grows in decoding, so what a read of `room` bytes yields fits the queue.
    const size_t want = std::min(room, sizeof chunk);
    ssize_t got;
    do {
        got = ::recv(m_socket, chunk, want, wait ? 0 : MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        // Closed or reset by the server, or the network gone: the port is lost either way.
        NoteFailure(EIO);
        return -1;
    }
    if (got < 0) return 0;
    // Acknowledge at once, every time (the kernel drops back to delayed ACKs on its own): a
    // server that sends an answer to a command and then the unit's byte holds the byte back
    // (Nagle) until the first is acknowledged, 40 ms later, on every other packet of a load.
    const int on = 1;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    std::vector<Telnet::Event> events;
    m_decoder.Feed(std::span(chunk, static_cast<size_t>(got)), data, events);
    HandleEvents(events);
    return got;
}

void CRfc2217Link::HandleEvents(const std::vector<Telnet::Event>& events) {
    if (events.empty()) return;
    std::vector<std::uint8_t> answers;
    bool changed = false;
    for (const Telnet::Event& event : events) {
        if (event.verb != Telnet::kSb) {
            m_negotiation.Receive(event.verb, event.option, answers);
            if (event.option == Telnet::kOptionComPort) changed = true;
            continue;
        }
        if (event.option != Telnet::kOptionComPort || event.payload.empty()) continue;
        const std::uint8_t command = event.payload[0];
        if (command == Telnet::kSetBaudRate + Telnet::kServerReplyOffset) {
            std::lock_guard guard(m_stateLock);
            m_speedAnswers.push_back(Telnet::BaudRateValue(std::span(event.payload).subspan(1)));
            changed = true;
        }
        // The line and modem state notices and the other answers change nothing here.
    }
    if (changed) {
        std::lock_guard guard(m_stateLock);
        m_comPortOn = m_negotiation.IsLocalOn(Telnet::kOptionComPort);
        m_comPortRefused = m_negotiation.WasLocalRefused(Telnet::kOptionComPort);
        m_stateChanged.notify_all();
    }
    if (answers.empty()) return;
    {
        std::lock_guard guard(m_answerLock);
        m_answers.insert(m_answers.end(), answers.begin(), answers.end());
    }
    FlushAnswers();
}

void CRfc2217Link::FlushAnswers() {
    for (;;) {
        std::unique_lock sender(m_sendLock, std::try_to_lock);
        // The thread that holds it sends them after its own bytes.
        if (!sender.owns_lock()) return;
        std::vector<std::uint8_t> pending;
        {
            std::lock_guard guard(m_answerLock);
            pending.swap(m_answers);
        }
        if (pending.empty()) return;
        SendLocked(pending);
    }
}

DWORD CRfc2217Link::Send(std::span<const std::uint8_t> bytes) {
    DWORD error = 0;
    {
        std::lock_guard sender(m_sendLock);
        error = SendLocked(bytes);
    }
    FlushAnswers();
    return error;
}

DWORD CRfc2217Link::SendLocked(std::span<const std::uint8_t> bytes) {
    if (const DWORD failure = m_failure.load(); failure != 0) return failure;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(m_socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            done += static_cast<size_t>(sent);
            continue;
        }
        const int e = sent == 0 ? EAGAIN : errno;
        if (e == EINTR) continue;
        if (e != EAGAIN && e != EWOULDBLOCK) {
            NoteFailure(EIO);
            return EIO;
        }
        // As on a tty: a slow server is not cut off, only one that stopped taking bytes.
        if (const DWORD error = WaitWritable(m_socket, m_writeTimeoutMs); error != 0) {
            if (error == EIO) NoteFailure(EIO);
            return error;
        }
    }
    return 0;
}

void CRfc2217Link::ReaderLoop() {
    std::vector<std::uint8_t> data;
    data.reserve(kQueueSize);
    for (;;) {
        const size_t room = m_queue.Free();
        short events = 0;
        // With the queue full the server's bytes wait in the socket until the GUI thread reads.
        const CLinkReader::Wake wake = m_reader.Wait(m_socket, room > 0, events);
        if (wake == CLinkReader::Wake::Stop) break;
        if (wake == CLinkReader::Wake::Error || (events & POLLNVAL)) {
            NoteFailure(EIO);
            break;
        }
        if (wake != CLinkReader::Wake::Device) continue;
        data.clear();
        ssize_t got = 0;
        size_t queued = 0;
        {
            std::lock_guard guard(m_streamLock);
            const std::uint64_t generation = m_queue.Generation();
            got = ReceiveLocked(room, data, false);
            if (!data.empty()) queued = m_queue.Push(data, generation);
        }
        if (queued > 0) m_notify();
        if (got < 0) break;
    }
    // The GUI thread hears of a lost server at once, as of a tty that hung up.
    if (m_failure.load() != 0) m_notify();
}

bool CRfc2217Link::HasReader() const { return m_reader.IsRunning(); }

DWORD CRfc2217Link::GetDeviceGoneError() const { return m_failure.load() == EIO ? EIO : 0; }

bool CRfc2217Link::StopReader(DWORD timeoutMs) { return m_reader.Stop(timeoutMs); }

DWORD CRfc2217Link::Read(std::span<std::uint8_t> buffer, size_t& bytesRead) {
    bool wasFull = false;
    bytesRead = m_queue.Pop(buffer, wasFull);
    if (wasFull && bytesRead > 0) m_reader.WakeForRoom();
    if (bytesRead == buffer.size()) return 0;
    if (const DWORD failure = m_failure.load(); failure != 0) return bytesRead > 0 ? 0 : failure;
    if (HasReader()) return 0;
    // Without a reader the socket is read here, still without waiting.
    std::vector<std::uint8_t> data;
    {
        std::lock_guard guard(m_streamLock);
        ReceiveLocked(buffer.size() - bytesRead, data, false);
    }
    std::copy(data.begin(), data.end(), buffer.begin() + static_cast<std::ptrdiff_t>(bytesRead));
    bytesRead += data.size();
    if (bytesRead > 0) return 0;
    return m_failure.load();
}

DWORD CRfc2217Link::Write(std::span<const std::uint8_t> data) {
    if (const DWORD failure = m_failure.load(); failure != 0) return failure;
    std::vector<std::uint8_t> wire;
    Telnet::AppendEscaped(data, wire);
    return Send(wire);
}

DWORD CRfc2217Link::PurgeReceive() {
    if (const DWORD failure = m_failure.load(); failure != 0) return failure;
    bool wasFull = false;
    {
        // What already reached this machine goes too, as a tty's flush drops the driver's
        // buffer; the server is asked to drop what it holds.
        std::lock_guard guard(m_streamLock);
        std::vector<std::uint8_t> dropped;
        while (ReceiveLocked(kQueueSize, dropped, false) > 0) dropped.clear();
        m_queue.Clear(wasFull);
    }
    if (wasFull) m_reader.WakeForRoom();
    if (const DWORD failure = m_failure.load(); failure != 0) return failure;
    std::vector<std::uint8_t> purge;
    const std::uint8_t which[1] = {Telnet::kPurgeServerReceive};
    Telnet::AppendComPortCommand(Telnet::kPurgeData, which, purge);
    return Send(purge);
}

DWORD CRfc2217Link::RequestSpeed(DWORD bitsPerSecond, DWORD timeoutMs) {
    std::vector<std::uint8_t> command;
    Telnet::AppendBaudRateCommand(bitsPerSecond, command);
    {
        // Answers that came while nobody waited belong to requests that gave up.
        std::lock_guard guard(m_stateLock);
        while (!m_speedAnswers.empty()) {
            m_speedAnswers.pop_front();
            if (m_lateSpeedAnswers > 0) --m_lateSpeedAnswers;
        }
    }
    if (const DWORD error = Send(command); error != 0) return error;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock guard(m_stateLock);
    for (;;) {
        const bool answered = m_stateChanged.wait_until(
            guard, deadline, [this] { return !m_speedAnswers.empty() || m_failure.load() != 0; });
        if (const DWORD failure = m_failure.load(); failure != 0) return failure;
        if (!answered) {
            ++m_lateSpeedAnswers;
            return ERROR_SERIAL_SERVER_SILENT;
        }
        const std::uint32_t speed = m_speedAnswers.front();
        m_speedAnswers.pop_front();
        if (speed == bitsPerSecond) break;
        // An earlier request's late answer, or the server's word that the line keeps its old speed.
        if (m_lateSpeedAnswers == 0) return EINVAL;
        --m_lateSpeedAnswers;
    }
    m_speed = bitsPerSecond;
    return 0;
}

DWORD CRfc2217Link::SetSpeed(DWORD bitsPerSecond) {
    if (const DWORD failure = m_failure.load(); failure != 0) return failure;
    if (FindLineSpeed(bitsPerSecond) == nullptr) return EINVAL;
    return RequestSpeed(bitsPerSecond, m_answerTimeoutMs);
}
