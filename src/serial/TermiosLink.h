#pragma once
#include <termios.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/MessageLoop.h"
#include "serial/LinkNotifier.h"
#include "serial/LinkReader.h"
#include "serial/LowLatency.h"
#include "serial/PortLockFile.h"
#include "serial/ReceiveQueue.h"
#include "serial/SerialLink.h"

// Turns a port name into the device path to open: "ttyUSB0" -> "/dev/ttyUSB0"; a path is kept.
// Returns 0, or EINVAL for an empty name or one with a ".." component.
DWORD ResolvePortPath(const std::string& name, std::string& path);

// A tty device in raw 8N1 at 38400 bit/s, held exclusively, with a reader that moves arriving
// bytes into a 4096-byte receive queue and posts WM_SERIAL_EVENT for each batch: the owner's
// loop itself where it can wait on the device (j3cli's), else a thread of the link's. At close
// the port is given back as it was found: its settings, its driver's latency, no lock.
class CTermiosLink final : public ISerialLink {
public:
    static constexpr size_t kQueueSize = 4096;
    static constexpr DWORD kDefaultWriteTimeoutMs = 10000;

    // Takes ownership of an fd that is already open and held exclusively, and of the lock file
    // that marks the port in use.
    CTermiosLink(int fd, DWORD bitsPerSecond, LinkNotify notify, CPortLockFile lock = {});
    ~CTermiosLink() override;
    CTermiosLink(const CTermiosLink&) = delete;
    CTermiosLink& operator=(const CTermiosLink&) = delete;

    // Makes the port the line the unit needs: raw 8N1 at the link's speed, low latency where the
    // driver offers it, DTR and RTS low, nothing received. What the port had before is kept
    // and given back when the link closes, also after a failure here. 0, or the errno with
    // failedStep saying which step failed.
    DWORD SetUp(std::shared_ptr<ISerialDriverInfo> driver, UINT& failedStep);

    // Has the message loop of the calling thread read the device, where that loop can wait on
    // it; otherwise starts the reader thread. 0, or the errno of the eventfd or thread creation.
    // failedStep, when given, is set to the string that says which step failed.
    DWORD StartReader(UINT* failedStep = nullptr);

    DWORD Read(std::span<std::uint8_t> buffer, size_t& bytesRead) override;
    DWORD Write(std::span<const std::uint8_t> data) override;
    DWORD PurgeReceive() override;
    DWORD CancelIo() override;
    DWORD SetSpeed(DWORD bitsPerSecond) override;
    DWORD GetSpeed() const override { return m_speed; }
    void SetNotify(LinkNotify notify) override { m_notify.Set(std::move(notify)); }
    bool StopReader(DWORD timeoutMs) override;
    bool HasReader() const override;
    DWORD GetDeviceGoneError() const override;
    // Bytes the reader has queued and nobody has read yet (any thread).
    size_t QueuedBytes() const { return m_queue.Size(); }

    // How long Write waits for a line that takes no more bytes before it gives up.
    void SetWriteTimeout(DWORD ms) { m_writeTimeoutMs = ms; }

private:
    // What taking what arrived left the reader to do: look again, first let a stream gather for
    // a moment, or end (the device failed; noted).
    enum class Taken { Again, Gather, End };
    static constexpr int kGatherMs = 2;
    Taken TakeArrived(short events, std::vector<std::uint8_t>& chunk);
    void ReaderLoop();
    // The owner's loop found the device ready (on the loop's thread).
    void OnDeviceReady(short events);
    void EndWatch();
    void WakeReaderForRoom();
    void NoteFailure(DWORD code);  // first failure wins
    DWORD ReadDirect(std::span<std::uint8_t> buffer, size_t& bytesRead);
    void GiveBack();
    void DrainForClose();

    int m_fd;
    std::optional<termios> m_found;  // the port's settings before SetUp
    CLowLatency m_latency;
    CPortLockFile m_lock;
    DWORD m_speed;
    DWORD m_writeTimeoutMs = kDefaultWriteTimeoutMs;
    CLinkNotifier m_notify;
    // Set when the device went away (EIO, ENXIO, ENODEV) or the reader met another error;
    // every later operation answers it.
    std::atomic<DWORD> m_failure{0};
    CReceiveQueue m_queue{kQueueSize};
    std::chrono::steady_clock::time_point m_lastChunk{};  // the reader's only

    // The loop that reads the device in place of the thread; null when there is none.
    IMessageLoop* m_loop = nullptr;
    std::vector<std::uint8_t> m_loopChunk;

    // Held by the reader from its read() until the bytes are queued, and by a purge: so bytes
    // read before a purge are dropped by it and bytes read after it are kept.
    std::mutex m_purgeLock;
    // Last: the thread, when there is one, ends before anything it uses goes.
    CLinkReader m_reader;
};

class CTermiosLinkFactory final : public ISerialLinkFactory {
public:
    std::unique_ptr<ISerialLink> Open(const std::string& name, LinkNotify notify, DWORD& error) override;
    UINT GetFailedStep() const override { return m_failedStep; }
    std::string GetRefusal() const override { return m_refusal; }

    // Where other programs' lock files are looked for and ours is made (DefaultLockFolders).
    void SetLockFolders(std::vector<std::string> folders) { m_lockFolders = std::move(folders); }
    // Who is asked for low latency (the kernel's driver through ioctl).
    void SetDriverInfo(std::shared_ptr<ISerialDriverInfo> driver) { m_driver = std::move(driver); }

private:
    UINT m_failedStep = 0;
    std::string m_refusal;
    std::vector<std::string> m_lockFolders = DefaultLockFolders();
    std::shared_ptr<ISerialDriverInfo> m_driver = KernelSerialDriverInfo();
};

// True for errors that mean the device is no longer there (adapter unplugged, far end hung up).
bool IsDeviceGoneError(DWORD code);
