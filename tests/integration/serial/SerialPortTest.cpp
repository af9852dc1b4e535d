#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "Pty.h"
#include "platform/LastError.h"
#include "platform/ThreadLoop.h"
#include "platform/VirtualLoop.h"
#include "serial/SerialPort.h"
#include "serial/TermiosLink.h"
#include "support/RecordingWindow.h"
#include "support/ScriptedLink.h"
#include "text/ErrorText.h"
#include "text/Messages.h"

namespace {

// Counts opens and passes them on to the real termios factory.
class CCountingFactory final : public ISerialLinkFactory {
public:
    std::unique_ptr<ISerialLink> Open(const std::string& name, LinkNotify notify, DWORD& error) override {
        ++opens;
        return m_termios.Open(name, std::move(notify), error);
    }
    int opens = 0;

private:
    CTermiosLinkFactory m_termios;
};

// The main frame stand-in: records status lines as text (their pointer is valid only during
// the send) and reads the port whenever the serial event arrives.
class CFrame : public CRecordingWindow {
public:
    // The text is copied here, while the pointer is still good. Status lines then go on to the
    // base class like other messages, so what it does with them is not cut short.
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_STATUS_LINE) statusLines.push_back(TextFromLParam(lParam));
        return CRecordingWindow::OnMessage(msg, wParam, lParam);
    }
    std::vector<std::string> statusLines;
};

size_t ThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        port.SetNotify(PostSerialEventsTo(frame.GetHwnd()));
        threadsBeforeOpen = ThreadCount();
        ASSERT_TRUE(port.Open(pty.SlavePath())) << GetLastError();
    }

    // Reads everything waiting into `received` on each serial event, on the loop's thread.
    void ReadOnEvents() {
        // One event can stand for more bytes than a chunk holds, so reading goes on until a chunk
        // comes back partly filled. With 600 bytes waiting the reads give 256, 256 and 88, and the
        // 88 ends the loop; with exactly 256 a second read gives 0 and ends it.
        frame.onMessage = [this](UINT msg, WPARAM, LPARAM) {
            if (msg != WM_SERIAL_EVENT) return;
            eventThreads.push_back(std::this_thread::get_id());
            std::uint8_t chunk[256];
            DWORD n = 0;
            do {
                ASSERT_TRUE(port.Read(chunk, n));
                received.append(reinterpret_cast<char*>(chunk), n);
            } while (n == sizeof chunk);
        };
    }

    CThreadLoop loop;
    CMessageLoopScope scope{loop};
    CScriptedMessageBox boxes;
    CFrame frame;
    CPty pty;
    CSerialPort port;
    std::string received;
    std::vector<std::thread::id> eventThreads;
    size_t threadsBeforeOpen = 0;
};

// Open on a port that is already open reports success and changes nothing, even for a different
// name. A caller that wants another device has to close the port first.
TEST_F(SerialPortTest, SecondOpenSucceedsAndKeepsTheFirstName) {
    EXPECT_TRUE(port.Open("ttyOther0"));
    EXPECT_EQ(port.GetPortName(), pty.SlavePath());
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.GetSpeed(), 38400u);
}

TEST(SerialPortOpenTest, EmptyNameFailsWithNameMissingAndOpensNothing) {
    CCountingFactory factory;
    CSerialPort port(&factory);
    // Cleared first, so that the code checked below can't be a leftover from an earlier call.
    SetLastError(0);
    EXPECT_FALSE(port.Open(""));
    EXPECT_EQ(GetLastError(), 0xE200000Fu);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(factory.opens, 0);
}

// Allows exactly one more descriptor than the process holds, for the time of a test.
class COneMoreDescriptor {
public:
    COneMoreDescriptor() {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        // dup returns the lowest free number, which is also the number the next open in this
        // process will get. It is closed again at once to leave that number free.
        const int lowest = ::dup(0);  // the lowest free descriptor
        ::close(lowest);
        // Starts from the old values so that just the soft limit changes. With the hard limit
        // untouched, the destructor can raise the soft one again without special rights.
        rlimit limit = m_old;
        // The limit is one above the highest number allowed. If 0 to 6 are in use, dup gave 7 and
        // the limit becomes 8: the next open gets 7, and the one after it fails with EMFILE.
        limit.rlim_cur = static_cast<rlim_t>(lowest + 1);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // Has to run before anything else needs a new descriptor, so the test keeps the object in a
    // block of its own.
    ~COneMoreDescriptor() { ::setrlimit(RLIMIT_NOFILE, &m_old); }

private:
    rlimit m_old{};
};

// The device opened, but setting it up failed: that is reported with the call that failed, as
// every other port error is, and nothing stays open. The port shows no box of its own: the
// failure goes to the handler as a result that keeps what failed.
TEST(SerialPortOpenTest, FailureWhileSettingUpTheOpenedPortIsReportedWithTheCall) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own checks need descriptors beyond the limit this test sets";
#endif
    // A loop that cannot wait on the device: the port starts a reader thread, which needs the
    // eventfds this test takes away.
    CVirtualLoop loop;
    CMessageLoopScope scope(loop);
    CScriptedMessageBox boxes;
    CFrame frame;
    CPty pty;
    CSerialPort port;
    port.SetNotify(PostSerialEventsTo(frame.GetHwnd()));
    std::vector<CResult> failures;
    port.SetFailureHandler([&](const CResult& failure) { failures.push_back(failure); });
    {
        // The device takes the last descriptor; the reader's wake-up event finds none.
        COneMoreDescriptor limit;
        EXPECT_FALSE(port.Open(pty.SlavePath()));
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EMFILE));
    EXPECT_FALSE(port.IsOpen());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], port.GetLastFailure());
    EXPECT_EQ(failures[0].kind, ResultKind::System);
    EXPECT_EQ(failures[0].code, static_cast<DWORD>(EMFILE));
    EXPECT_EQ(failures[0].subject, pty.SlavePath());
    const std::string expected = "Could not create the wake-up event of the reader of " + pty.SlavePath() + ": " +
                                 std::strerror(EMFILE) + " (EMFILE)";
    EXPECT_EQ(FormatSystemFailure(failures[0].operation, failures[0].subject, failures[0].code), expected);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(frame.statusLines.empty());
    // The descriptor went with the failure: the port opens again at once.
    EXPECT_TRUE(port.Open(pty.SlavePath())) << GetLastError();
}

TEST(SerialPortOpenTest, FailedOpenLeavesTheErrnoAndReportsNothing) {
    CThreadLoop loop;
    CMessageLoopScope scope(loop);
    CScriptedMessageBox boxes;
    CFrame frame;
    CPty pty;
    CTermiosLinkFactory factory;
    DWORD error = 0;
    auto holder = factory.Open(pty.SlavePath(), 0, error);  // another program holds the port
    ASSERT_NE(holder, nullptr) << error;

    const std::pair<std::string, DWORD> cases[] = {{pty.SlavePath(), EBUSY}, {"ttyNoSuchDevice99", ENOENT}};
    for (const auto& [name, expected] : cases) {
        CSerialPort port;
        port.SetNotify(PostSerialEventsTo(frame.GetHwnd()));
        EXPECT_FALSE(port.Open(name)) << name;
        EXPECT_EQ(GetLastError(), expected) << name;
        EXPECT_FALSE(port.IsOpen());
    }
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(frame.statusLines.empty());
}

TEST_F(SerialPortTest, ReadWithNothingWaitingReturnsAtOnceWithNoBytes) {
    std::uint8_t buffer[64];
    // Starts at a value that can't be right, so the check for 0 proves that Read stored the count.
    DWORD n = 99;
    EXPECT_TRUE(port.Read(buffer, n));
    EXPECT_EQ(n, 0u);
}

TEST_F(SerialPortTest, ArrivingBytesArePostedAndReadOnTheLoopThread) {
    ReadOnEvents();
    ASSERT_TRUE(pty.Send("J3;"));
    // The three bytes may arrive in more than one event, so the wait is for the total and not for
    // the first event.
    ASSERT_TRUE(loop.RunUntil([&] { return received.size() >= 3; }, 10000));
    EXPECT_EQ(received, "J3;");
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(eventThreads.empty());
    for (const std::thread::id& id : eventThreads) EXPECT_EQ(id, std::this_thread::get_id());
    for (const CRecordingWindow::Received& r : frame.received) {
        if (r.msg == WM_SERIAL_EVENT) {
            // The event mask is in the low 16 bits of wParam, so the upper bits are cut off before
            // comparing.
            EXPECT_EQ(r.wParam & 0xFFFF, EV_RXCHAR);
        }
    }
}

TEST_F(SerialPortTest, BurstReadAsItArrivesKeepsEveryByteInOrder) {
    ReadOnEvents();
    const std::string burst = Pattern(10000);
    // The sender needs its own thread because this one has to run the loop that empties the port.
    // Sent from here, the burst could fill the line with nobody reading it.
    std::thread writer([&] { pty.Send(burst); });
    const bool done = loop.RunUntil([&] { return received.size() >= burst.size(); }, 30000);
    // Joined before the ASSERT, which returns from the test on failure: destroying a thread that
    // is still joinable would terminate the whole program.
    writer.join();
    ASSERT_TRUE(done) << "received " << received.size() << " of " << burst.size();
    EXPECT_TRUE(received == burst) << "bytes lost or reordered";
}

// On a loop that can wait on the device (j3cli's) the loop reads the port itself: no reader
// thread wakes for an answer and hands it over; each answer cost the load that handover.
TEST_F(SerialPortTest, TheLoopReadsThePortWithoutAThreadOfItsOwn) {
    EXPECT_EQ(ThreadCount(), threadsBeforeOpen);
    ReadOnEvents();
    ASSERT_TRUE(pty.Send("A"));
    ASSERT_TRUE(loop.RunUntil([&] { return received == "A"; }, 10000)) << received;
    // Stopping the reader leaves the loop alone: reads come straight from the device.
    EXPECT_TRUE(port.StopReader(0));
    ASSERT_TRUE(pty.Send("N"));
    EXPECT_FALSE(loop.RunUntil([&] { return received.size() > 1; }, 50));
    std::uint8_t byte = 0;
    DWORD n = 0;
    // Waits for the byte as a poll would, a read a millisecond, for up to a second.
    for (int i = 0; i < 1000 && n == 0; ++i) {
        ASSERT_TRUE(port.Read(std::span(&byte, 1), n));
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(byte, 'N');
}

// A stream that comes a byte per read is let gather for 2 ms, as from the reader thread: the
// owner is told of it a few times, not once a byte.
TEST_F(SerialPortTest, AStreamOfSingleBytesIsGatheredNotToldByteByByte) {
    ReadOnEvents();
    size_t events = 0;
    auto read = frame.onMessage;
    frame.onMessage = [&](UINT msg, WPARAM w, LPARAM l) {
        events += msg == WM_SERIAL_EVENT;
        read(msg, w, l);
    };
    constexpr size_t kBytes = 200;
    std::thread far([&] {
        for (size_t i = 0; i < kBytes; ++i) {
            pty.Send(std::string(1, static_cast<char>('a' + i % 26)));
            std::this_thread::sleep_for(std::chrono::microseconds(260));
        }
    });
    const bool all = loop.RunUntil([&] { return received.size() >= kBytes; }, 30000);
    far.join();
    ASSERT_TRUE(all) << received.size();
    // 200 bytes 0.26 ms apart take 52 ms or more: at most a notice each 2 ms, and a few more.
    EXPECT_LT(events, kBytes / 2) << "told of " << events << " reads";
}

TEST_F(SerialPortTest, PurgeReceiveDropsWhatWasQueued) {
    size_t events = 0;
    // This handler counts events and reads nothing, so the bytes stay queued for the purge to
    // drop.
    frame.onMessage = [&](UINT msg, WPARAM, LPARAM) { events += msg == WM_SERIAL_EVENT; };
    ASSERT_TRUE(pty.Send("stale answer;"));
    // The event proves that bytes have reached the port. A purge issued before that could find
    // nothing to drop and the test would show little.
    ASSERT_TRUE(loop.RunUntil([&] { return events > 0; }, 10000));
    EXPECT_TRUE(port.PurgeReceive());
    std::uint8_t buffer[64];
    DWORD n = 99;
    EXPECT_TRUE(port.Read(buffer, n));
    EXPECT_EQ(n, 0u);
}

TEST_F(SerialPortTest, WriteTextSendsEveryUtf8ByteAndNoTerminator) {
    // The e is written as \x65 because it is a hex digit itself: directly after \x9F it would be
    // taken as part of that escape.
    const std::string text = "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC;";  // "Grüße €;"
    ASSERT_TRUE(port.WriteText(text));
    // The text is 12 bytes long. Asking for 13 and waiting gives a terminator time to show up, and
    // it would make the comparison fail.
    EXPECT_EQ(pty.Receive(text.size() + 1, 500), text);
}

// The port does not tell the loss itself: whoever ran on it tells it once, as the unit or its
// cable lost. A box here gave the system's word for it ("Input/output error") as a second account.
TEST_F(SerialPortTest, FarEndHangingUpFailsTheNextReadWhichClosesThePortQuietly) {
    DWORD closedWith = 0;
    port.SetClosedHandler([&](DWORD error) { closedWith = error; });
    pty.CloseMaster();
    // The reader ends by itself; nothing may be shown for that.
    loop.RunUntil([] { return false; }, 300);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(frame.statusLines.empty());

    std::uint8_t buffer[16];
    DWORD n = 0;
    EXPECT_FALSE(port.Read(buffer, n));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(closedWith, static_cast<DWORD>(EIO));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(frame.statusLines.empty());

    // Closed now: later calls fail quietly.
    EXPECT_FALSE(port.Read(buffer, n));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
    EXPECT_TRUE(boxes.shown.empty());
}

// The reader hears the hang-up at once and tells the GUI thread, which may close the port
// without waiting for a read or a write that might not come for a long time.
TEST_F(SerialPortTest, HangUpWhileNothingReadsIsPostedAndClosesThePortQuietly) {
    DWORD closedWith = 0;
    port.SetClosedHandler([&](DWORD error) { closedWith = error; });
    bool closed = false;
    frame.onMessage = [&](UINT msg, WPARAM, LPARAM) {
        if (msg == WM_SERIAL_EVENT && port.CloseIfDeviceGone()) closed = true;
    };
    EXPECT_FALSE(port.CloseIfDeviceGone());  // the device is there
    const auto goneAt = std::chrono::steady_clock::now();
    pty.CloseMaster();
    ASSERT_TRUE(loop.RunUntil([&] { return closed; }, 5000)) << "no serial event for the hang-up";
    EXPECT_LT(std::chrono::steady_clock::now() - goneAt, std::chrono::seconds(1));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(closedWith, static_cast<DWORD>(EIO));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(frame.statusLines.empty());
}

// Each operation that meets a device that went away fails with the device's error, closes the
// port and tells its owner, without a word of its own; a retry meets a closed port.
TEST(SerialPortGoneTest, EachOperationClosesThePortAndTellsItsOwnerOnce) {
    const std::pair<const char*, std::function<BOOL(CSerialPort&)>> cases[] = {
        {"read",
         [](CSerialPort& p) {
             std::uint8_t b[8];
             DWORD n = 0;
             return p.Read(b, n);
         }},
        {"write", [](CSerialPort& p) { return p.WriteText("=;"); }},
        {"purge", [](CSerialPort& p) { return p.PurgeReceive(); }},
    };
    for (const auto& [api, operation] : cases) {
        CThreadLoop loop;
        CMessageLoopScope scope(loop);
        CScriptedMessageBox boxes;
        CFrame frame;
        CPty pty;
        CSerialPort port;
        std::vector<DWORD> closedWith;
        port.SetClosedHandler([&](DWORD error) { closedWith.push_back(error); });
        port.SetNotify(PostSerialEventsTo(frame.GetHwnd()));
        ASSERT_TRUE(port.Open(pty.SlavePath()));
        pty.CloseMaster();
        // A read learns of the hang-up from the reader (the loop itself here), which sees it
        // at once while the loop runs; until then a read finds nothing.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool failed = !operation(port);
        while (!failed && std::chrono::steady_clock::now() < deadline) {
            loop.RunUntil([] { return false; }, 1);
            failed = !operation(port);
        }
        EXPECT_TRUE(failed) << api;
        EXPECT_TRUE(IsDeviceGoneError(GetLastError())) << api << " " << GetLastError();
        EXPECT_FALSE(port.IsOpen()) << api;
        EXPECT_FALSE(operation(port)) << api;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF)) << api;
        ASSERT_EQ(closedWith.size(), 1u) << api;
        EXPECT_TRUE(IsDeviceGoneError(closedWith[0])) << api;
        EXPECT_TRUE(boxes.shown.empty()) << api << ": " << boxes.shown[0].text;
        EXPECT_TRUE(frame.statusLines.empty()) << api;
    }
}

// There is no loop and no window in this test, so calls on a closed port have to fail without
// needing either.
TEST(SerialPortClosedTest, OperationsFailWithBadHandleAndReportNothing) {
    CScriptedMessageBox boxes;
    CSerialPort port;
    const std::pair<const char*, std::function<BOOL()>> cases[] = {
        {"Read",
         [&] {
             std::uint8_t b[8];
             DWORD n = 0;
             return port.Read(b, n);
         }},
        {"Write", [&] { return port.WriteText("=;"); }},
        {"PurgeReceive", [&] { return port.PurgeReceive(); }},
        {"CancelIo", [&] { return port.CancelIo(); }},
        {"SetSpeed", [&] { return port.SetSpeed(9600); }},
    };
    for (const auto& [name, operation] : cases) {
        // Reset for each case, or the EBADF of the case before could pass for this one's.
        SetLastError(0);
        EXPECT_FALSE(operation()) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF)) << name;
    }
    EXPECT_TRUE(boxes.shown.empty());
    // With no reader thread there is nothing to wait for, so even a wait of 0 succeeds.
    EXPECT_TRUE(port.StopReader(0));
    port.Close();
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

// Stopping the reader and giving up the device are separate steps: after StopReader the port is
// still open, and it takes Close to free the device for the open at the end.
TEST_F(SerialPortTest, StopReaderEndsTheThreadAndCloseTwiceIsHarmless) {
    EXPECT_TRUE(port.StopReader(10000));
    EXPECT_TRUE(port.StopReader(0));  // no thread any more
    EXPECT_TRUE(port.IsOpen());
    port.Close();
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(boxes.shown.empty());
    // The device is free again.
    EXPECT_TRUE(port.Open(pty.SlavePath()));
}

// Speed changes in virtual time: the settling pauses show as clock steps, not real waits.
class SerialPortSpeedTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(port.Open(pty.SlavePath())) << GetLastError(); }
    // GetTickCount follows this loop's clock, so the tests can demand exact differences.
    CVirtualLoop loop;
    CMessageLoopScope scope{loop};
    CScriptedMessageBox boxes;
    CPty pty;
    CSerialPort port;
};

TEST_F(SerialPortSpeedTest, TheSpeedSetIsTheSpeedTheFarEndSeesAfterBothPauses) {
    // The port opens at 38400, so the list starts with another speed and comes back to 38400 last.
    // Each entry is then a real change; a speed that is already set takes no time and would fail
    // the check for 100 ms.
    const std::pair<DWORD, speed_t> speeds[] = {{19200, B19200}, {9600, B9600}, {4800, B4800}, {38400, B38400}};
    for (const auto& [bps, constant] : speeds) {
        const DWORD before = GetTickCount();
        EXPECT_TRUE(port.SetSpeed(bps)) << bps;
        EXPECT_EQ(GetTickCount() - before, 100u) << bps;
        EXPECT_EQ(port.GetSpeed(), bps);
        EXPECT_EQ(pty.DeviceSpeed(), constant) << bps;
    }
}

TEST_F(SerialPortSpeedTest, OtherSpeedsAreRefusedAndTheCurrentOneReturnsAtOnce) {
    ASSERT_TRUE(port.SetSpeed(9600));
    // 57600 and 115200 are ordinary tty speeds and are refused all the same, and 38401 shows that
    // nothing is rounded to a near match.
    for (DWORD bps : {57600u, 115200u, 0u, 38401u}) {
        const DWORD before = GetTickCount();
        EXPECT_FALSE(port.SetSpeed(bps)) << bps;
        // An unmoved clock means the refusal comes before the first pause. The device is checked
        // too, since it must keep its speed.
        EXPECT_EQ(GetTickCount(), before);
        EXPECT_EQ(port.GetSpeed(), 9600u);
        EXPECT_EQ(pty.DeviceSpeed(), B9600);
    }
    const DWORD before = GetTickCount();
    EXPECT_TRUE(port.SetSpeed(9600));
    EXPECT_EQ(GetTickCount(), before) << "no pauses for the speed already set";
    EXPECT_TRUE(boxes.shown.empty());
}

// A speed belongs to one opening of the port: 4800 is forgotten on Close, by the port and by the
// device setting.
TEST_F(SerialPortSpeedTest, ReopeningStartsAt38400) {
    ASSERT_TRUE(port.SetSpeed(4800));
    port.Close();
    ASSERT_TRUE(port.Open(pty.SlavePath()));
    EXPECT_EQ(port.GetSpeed(), 38400u);
    EXPECT_EQ(pty.DeviceSpeed(), B38400);
}

}  // namespace
