#include "serial/TermiosLink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/Window.h"
#include "serial/LineSpeed.h"
#include "serial/OpenError.h"
#include "serial/WritableWait.h"
#include "text/StringTable.h"

namespace {

constexpr DWORD kInfinite = 0xFFFFFFFF;

// Closes the fd unless released; keeps the open path free of leaks on every early return.
class CFdGuard {
public:
    explicit CFdGuard(int fd) : m_fd(fd) {}
    ~CFdGuard() {
        if (m_fd >= 0) ::close(m_fd);
    }
    CFdGuard(const CFdGuard&) = delete;
    CFdGuard& operator=(const CFdGuard&) = delete;
    int Get() const { return m_fd; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Raw 8N1, no flow control, reads that return as soon as one byte is there (the fd is
// non-blocking, so an empty read is EAGAIN). Read back: some drivers quietly keep settings
// they do not support, and a line at the wrong speed only ever yields garbage.
DWORD ConfigureRaw(int fd, speed_t speed, UINT& step) {
    termios t{};
    step = IDS_PORT_GET_SETTINGS_FAILED;
    if (tcgetattr(fd, &t) != 0) return static_cast<DWORD>(errno);
    step = IDS_PORT_SET_SETTINGS_FAILED;
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return static_cast<DWORD>(errno);
    if (tcsetattr(fd, TCSANOW, &t) != 0) return static_cast<DWORD>(errno);

    termios back{};
    step = IDS_PORT_GET_SETTINGS_FAILED;
    if (tcgetattr(fd, &back) != 0) return static_cast<DWORD>(errno);
    step = IDS_PORT_SET_SETTINGS_FAILED;  // settings the driver did not take
    const tcflag_t mustBeOff = PARENB | CSTOPB | CRTSCTS;
    const bool ok = (back.c_cflag & CSIZE) == CS8 && (back.c_cflag & mustBeOff) == 0 &&
                    (back.c_iflag & (IXON | IXOFF)) == 0 && (back.c_lflag & (ICANON | ECHO | ISIG)) == 0 &&
                    back.c_cc[VMIN] == 1 && back.c_cc[VTIME] == 0 && cfgetispeed(&back) == speed &&
                    cfgetospeed(&back) == speed;
    return ok ? 0 : EINVAL;
}

// The device a path leads to, as lock files name it; the path itself when it cannot be told.
std::string DevicePath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

}  // namespace

bool IsDeviceGoneError(DWORD code) { return code == EIO || code == ENXIO || code == ENODEV; }

DWORD ResolvePortPath(const std::string& name, std::string& path) {
    path.clear();
    if (name.empty()) return ERROR_BAD_PORT_NAME;
    // A ".." component could lead the open outside the device folders.
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0) return ERROR_BAD_PORT_NAME;
        start = end + 1;
    }
    path = name.find('/') == std::string::npos ? "/dev/" + name : name;
    return 0;
}

std::unique_ptr<ISerialLink> CTermiosLinkFactory::Open(const std::string& name, LinkNotify notify, DWORD& error) {
    m_failedStep = 0;
    m_refusal.clear();
    std::string path;
    error = ResolvePortPath(name, path);
    if (error != 0) return nullptr;

    // Refuse anything but a character device before opening it: opening a FIFO or a file
    // named by mistake would not fail on its own.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = static_cast<DWORD>(errno);
        return nullptr;
    }
    if (!S_ISCHR(st.st_mode)) {
        error = ENOTTY;
        return nullptr;
    }
    // Lock files name the device itself, whatever link led to it (/dev/serial/by-id/...).
    const std::string device = DevicePath(path);
    // Before the open: a program that set TIOCEXCL would otherwise leave only a bare EBUSY.
    if (const auto holder = FindPortHolder(m_lockFolders, device)) {
        error = EBUSY;
        m_refusal = DescribePortHolder(device, *holder);
        return nullptr;
    }
    CFdGuard fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        error = static_cast<DWORD>(errno);
        return nullptr;
    }
    if (::fstat(fd.Get(), &st) != 0 || !S_ISCHR(st.st_mode)) {
        error = ENOTTY;
        return nullptr;
    }
    // flock keeps out other instances even when they run as root, which TIOCEXCL does not.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? EBUSY : static_cast<DWORD>(errno);
        return nullptr;
    }
    if (::ioctl(fd.Get(), TIOCEXCL) != 0) {
        error = static_cast<DWORD>(errno);
        return nullptr;
    }
    // Made once flock is ours, so a second open here never touches the first one's lock file.
    CPortLockFile lock;
    PortHolder holder;
    if (lock.Take(m_lockFolders, device, holder) != 0) {
        ::ioctl(fd.Get(), TIOCNXCL);
        error = EBUSY;
        m_refusal = DescribePortHolder(device, holder);
        return nullptr;
    }

    // From here on the link gives back whatever was changed, however the open ends.
    auto link = std::make_unique<CTermiosLink>(fd.Release(), kHighestLineSpeed, std::move(notify), std::move(lock));
    error = link->SetUp(m_driver, m_failedStep);
    if (error != 0) return nullptr;
    error = link->StartReader(&m_failedStep);
    if (error != 0) return nullptr;
    m_failedStep = 0;
    return link;
}

CTermiosLink::CTermiosLink(int fd, DWORD bitsPerSecond, LinkNotify notify, CPortLockFile lock)
    : m_fd(fd), m_lock(std::move(lock)), m_speed(bitsPerSecond), m_notify(std::move(notify)) {}

CTermiosLink::~CTermiosLink() {
    StopReader(kInfinite);
    if (m_fd >= 0) {
        GiveBack();
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
    }
    // Last: until the port is closed it is still ours.
    m_lock.Release();
}

DWORD CTermiosLink::SetUp(std::shared_ptr<ISerialDriverInfo> driver, UINT& failedStep) {
    failedStep = IDS_PORT_GET_SETTINGS_FAILED;
    termios found{};
    if (tcgetattr(m_fd, &found) != 0) return static_cast<DWORD>(errno);
    m_found = found;
    const DWORD error = ConfigureRaw(m_fd, FindLineSpeed(m_speed)->termiosSpeed, failedStep);
    if (error != 0) return error;
    m_latency.Begin(std::move(driver), m_fd);
    // DTR and RTS stay low as the unit expects; pseudo-terminals answer ENOTTY/EINVAL here.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(m_fd, TIOCMBIC, &lines);
    // Start with an empty receive side, as a freshly opened port does.
    ::tcflush(m_fd, TCIFLUSH);
    failedStep = 0;
    return 0;
}

// As other serial programs do: the next one finds the port as it was before this one, not raw
// at the unit's speed. A device that has gone takes nothing back, and there is nobody left to
// tell.
void CTermiosLink::GiveBack() {
    DrainForClose();
    m_latency.End(m_fd);
    if (m_found) ::tcsetattr(m_fd, TCSANOW, &*m_found);
}

// Bytes still on their way out go at the unit's speed, not at the one given back, for as long
// as they take and a little more. What a line that stopped moving still holds then is dropped:
// flow control in the settings given back must not hold the close for the driver's closing
// wait (30 s). tcdrain could wait for ever.
void CTermiosLink::DrainForClose() {
    int pending = 0;
    if (::ioctl(m_fd, TIOCOUTQ, &pending) != 0 || pending <= 0) return;
    constexpr long long kMarginMs = 100;
    constexpr long long kLimitMs = 1000;
    const long long needMs = std::min(kLimitMs, kMarginMs + pending * 10LL * 1000 / std::max<DWORD>(m_speed, 1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(needMs);
    while (pending > 0 && std::chrono::steady_clock::now() < deadline) {
        ::poll(nullptr, 0, 2);
        if (::ioctl(m_fd, TIOCOUTQ, &pending) != 0) return;
    }
    if (pending > 0) ::tcflush(m_fd, TCOFLUSH);
}

DWORD CTermiosLink::StartReader(UINT* failedStep) {
    if (m_reader.IsRunning() || m_loop != nullptr) return 0;
    // The loop that waits on the device itself saves every answer a thread's wake-up and the
    // handover to the loop's thread.
    if (IMessageLoop* loop = GetMessageLoop();
        loop != nullptr && loop->WatchDescriptor(m_fd, [this](short events) { OnDeviceReady(events); })) {
        m_loop = loop;
        m_loopChunk.resize(kQueueSize);
        return 0;
    }
    UINT step = 0;
    const DWORD error = m_reader.Start([this] { ReaderLoop(); }, step);
    if (failedStep) *failedStep = step;
    return error;
}

void CTermiosLink::NoteFailure(DWORD code) {
    DWORD none = 0;
    m_failure.compare_exchange_strong(none, code);
}

CTermiosLink::Taken CTermiosLink::TakeArrived(short events, std::vector<std::uint8_t>& chunk) {
    // A stream at 38400 bit/s brings a byte every 0.26 ms; gathered for 2 ms, eight come at once.
    constexpr size_t kGatherBelow = 64;
    constexpr auto kStreamGap = std::chrono::milliseconds(3);
    if (events & POLLNVAL) {
        NoteFailure(EIO);
        return Taken::End;
    }
    const size_t room = m_queue.Free();
    ssize_t got = 0;
    int readError = 0;
    size_t queued = 0;
    {
        std::lock_guard guard(m_purgeLock);
        const std::uint64_t generation = m_queue.Generation();
        got = ::read(m_fd, chunk.data(), std::min(room, chunk.size()));
        readError = errno;
        if (got > 0) queued = m_queue.Push(std::span(chunk.data(), static_cast<size_t>(got)), generation);
    }
    if (got > 0) {
        if (queued > 0) m_notify();
        // An adapter that hands over a stream one byte per read would wake the reader and the
        // owner for every byte. A few bytes hard on the heels of the last ones are a stream:
        // let it gather for a moment, as a UART's receive FIFO does. A byte after a pause (an
        // acknowledgement) is passed on at once.
        const auto now = std::chrono::steady_clock::now();
        const bool streaming = static_cast<size_t>(got) < kGatherBelow && now - m_lastChunk < kStreamGap;
        m_lastChunk = now;
        return streaming ? Taken::Gather : Taken::Again;
    }
    const int e = got == 0 ? EIO : readError;
    if (e == EINTR || e == EAGAIN) {
        if ((events & (POLLHUP | POLLERR)) == 0) return Taken::Again;
        NoteFailure(EIO);  // hung up with nothing left to read
        return Taken::End;
    }
    NoteFailure(static_cast<DWORD>(e));
    return Taken::End;
}

void CTermiosLink::ReaderLoop() {
    std::vector<std::uint8_t> chunk(kQueueSize);
    for (;;) {
        short events = 0;
        // With the queue full the device is left alone until the GUI thread makes room.
        const CLinkReader::Wake wake = m_reader.Wait(m_fd, m_queue.Free() > 0, events);
        if (wake == CLinkReader::Wake::Stop) break;
        if (wake == CLinkReader::Wake::Error) {
            NoteFailure(static_cast<DWORD>(errno));
            break;
        }
        if (wake != CLinkReader::Wake::Device) continue;
        const Taken taken = TakeArrived(events, chunk);
        if (taken == Taken::End || (taken == Taken::Gather && !m_reader.Pause(kGatherMs))) break;
    }
    // Whatever ended the reader, the GUI thread hears of it at once: a device that went away
    // is closed there and said so while nothing else would touch the port for a long time.
    if (m_failure.load() != 0) m_notify();
}

void CTermiosLink::OnDeviceReady(short events) {
    if (m_queue.Free() == 0) {
        m_loop->HoldDescriptor(m_fd, IMessageLoop::kHoldUntilReleased);
        return;
    }
    const Taken taken = TakeArrived(events, m_loopChunk);
    if (taken == Taken::End) {
        // As the thread's end: the owner hears of the failure at once.
        EndWatch();
        m_notify();
        return;
    }
    if (m_queue.Free() == 0)
        m_loop->HoldDescriptor(m_fd, IMessageLoop::kHoldUntilReleased);
    else if (taken == Taken::Gather)
        m_loop->HoldDescriptor(m_fd, kGatherMs);
}

void CTermiosLink::EndWatch() {
    if (m_loop == nullptr) return;
    m_loop->UnwatchDescriptor(m_fd);
    m_loop = nullptr;
}

bool CTermiosLink::HasReader() const { return m_loop != nullptr || m_reader.IsRunning(); }

DWORD CTermiosLink::GetDeviceGoneError() const {
    const DWORD failure = m_failure.load();
    return IsDeviceGoneError(failure) ? failure : 0;
}

bool CTermiosLink::StopReader(DWORD timeoutMs) {
    EndWatch();
    return m_reader.Stop(timeoutMs);
}

void CTermiosLink::WakeReaderForRoom() {
    if (m_loop != nullptr)
        m_loop->HoldDescriptor(m_fd, 0);
    else
        m_reader.WakeForRoom();
}

DWORD CTermiosLink::ReadDirect(std::span<std::uint8_t> buffer, size_t& bytesRead) {
    bytesRead = 0;
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
        if (got > 0) {
            bytesRead = static_cast<size_t>(got);
            return 0;
        }
        const int e = got == 0 ? EIO : errno;
        if (e == EINTR) continue;
        if (e == EAGAIN) return 0;
        NoteFailure(static_cast<DWORD>(e));
        return static_cast<DWORD>(e);
    }
}

DWORD CTermiosLink::Read(std::span<std::uint8_t> buffer, size_t& bytesRead) {
    bool wasFull = false;
    bytesRead = m_queue.Pop(buffer, wasFull);
    if (wasFull && bytesRead > 0) WakeReaderForRoom();
    // Bytes that arrived before a failure are still handed out; the failure comes after them.
    if (bytesRead == buffer.size()) return 0;
    if (const DWORD failure = m_failure.load(); failure != 0) return bytesRead > 0 ? 0 : failure;
    // The reader thread watches for a hang-up and notes it for the next read; asking the
    // device again here would cost a system call for every read that finds the queue short.
    if (HasReader()) return 0;
    // Without a reader the device is read here, still without waiting.
    size_t direct = 0;
    const DWORD error = ReadDirect(buffer.subspan(bytesRead), direct);
    bytesRead += direct;
    return bytesRead > 0 ? 0 : error;
}

DWORD CTermiosLink::Write(std::span<const std::uint8_t> data) {
    if (const DWORD failure = m_failure.load(); failure != 0) return failure;
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t wrote = ::write(m_fd, data.data() + done, data.size() - done);
        if (wrote > 0) {
            done += static_cast<size_t>(wrote);
            continue;
        }
        const int e = wrote == 0 ? EAGAIN : errno;
        if (e == EINTR) continue;
        if (e != EAGAIN) {
            if (IsDeviceGoneError(static_cast<DWORD>(e))) NoteFailure(static_cast<DWORD>(e));
            return static_cast<DWORD>(e);
        }
        // The line takes no more for now.
        if (const DWORD error = WaitWritable(m_fd, m_writeTimeoutMs); error != 0) {
            if (error == EIO) NoteFailure(EIO);
            return error;
        }
    }
    return 0;
}

DWORD CTermiosLink::PurgeReceive() {
    if (const DWORD failure = m_failure.load(); failure != 0) return failure;
    DWORD error = 0;
    bool wasFull = false;
    {
        std::lock_guard guard(m_purgeLock);
        error = ::tcflush(m_fd, TCIFLUSH) == 0 ? 0 : static_cast<DWORD>(errno);
        m_queue.Clear(wasFull);
    }
    if (wasFull) WakeReaderForRoom();
    if (IsDeviceGoneError(error)) NoteFailure(error);
    return error;
}

// Reads and writes complete before they return, so nothing is ever left pending to cancel.
DWORD CTermiosLink::CancelIo() { return 0; }

DWORD CTermiosLink::SetSpeed(DWORD bitsPerSecond) {
    if (const DWORD failure = m_failure.load(); failure != 0) return failure;
    const LineSpeed* entry = FindLineSpeed(bitsPerSecond);
    if (entry == nullptr) return EINVAL;
    const speed_t speed = entry->termiosSpeed;
    termios t{};
    if (tcgetattr(m_fd, &t) != 0) return static_cast<DWORD>(errno);
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return static_cast<DWORD>(errno);
    if (tcsetattr(m_fd, TCSANOW, &t) != 0) return static_cast<DWORD>(errno);
    termios back{};
    if (tcgetattr(m_fd, &back) != 0) return static_cast<DWORD>(errno);
    if (cfgetospeed(&back) != speed || cfgetispeed(&back) != speed) return EINVAL;
    m_speed = bitsPerSecond;
    return 0;
}
