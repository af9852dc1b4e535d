/*
 * Runs a termios link against a pseudo-terminal whose far end the test itself holds, so settings,
 * bytes, hang-ups and stalls can be produced and checked without hardware. While the link has a
 * reader, arriving bytes pass through a bounded queue before a read returns them; once the reader
 * is stopped, reads go to the device. Tests that depend on the reader first poll for its state, a
 * full queue or its end, because that changes on its own schedule. The polling helpers carry
 * deadlines, so a stall becomes a failed check rather than an endless wait.
 */
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "Pty.h"
#include "serial/TermiosLink.h"
#include "support/ParamName.h"

namespace {

using namespace std::chrono_literals;

// The factory is local and gone when this returns, so the link has to live without it. The
// downcast is unchecked and holds only while this factory makes CTermiosLink objects; a failed
// open passes through as null with the reason in `error`.
std::unique_ptr<CTermiosLink> OpenLink(const std::string& name, DWORD& error) {
    CTermiosLinkFactory factory;
    std::unique_ptr<ISerialLink> link = factory.Open(name, 0, error);
    return std::unique_ptr<CTermiosLink>(static_cast<CTermiosLink*>(link.release()));
}

// Reads until `count` bytes came or the generous deadline passed.
std::string ReadAll(ISerialLink& link, size_t count, DWORD& error) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::uint8_t chunk[512];
    error = 0;
    // `count` is a minimum: each chunk is appended whole, so surplus bytes show up in the caller's
    // comparison. Running out of time leaves `error` at 0 and returns a short string, so callers
    // must check the content or size as well as the error.
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        size_t n = 0;
        error = link.Read(chunk, n);
        if (error != 0) break;
        got.append(reinterpret_cast<char*>(chunk), n);
        // A read of zero bytes is no failure, only nothing waiting yet; the pause keeps the loop
        // from spinning.
        if (n == 0) std::this_thread::sleep_for(1ms);
    }
    return got;
}

// The condition is tested before the clock, so one that already holds succeeds whatever the limit.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(TermiosLinkTest, OpensRaw8N1At38400WithoutFlowControl) {
    CPty pty;
    DWORD error = 0;
    auto link = OpenLink(pty.SlavePath(), error);
    ASSERT_NE(link, nullptr) << error;
    EXPECT_EQ(link->GetSpeed(), 38400u);
    EXPECT_TRUE(link->HasReader());

    const termios t = pty.DeviceSettings();
    EXPECT_EQ(cfgetospeed(&t), B38400);
    EXPECT_EQ(cfgetispeed(&t), B38400);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL), 0u);
    // Both bits must be set, hence the comparison with the pair; a test for non-zero would pass
    // with only one of them.
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);

    // Binary bytes pass unchanged both ways: no CR/LF mapping, no flow-control characters eaten.
    const std::string binary("\x00\x11\x13\r\n\x1A\xFF", 7);
    // The string was built with an explicit length of 7, because its first byte is zero and would
    // otherwise end it at once.
    ASSERT_TRUE(pty.Send(binary));
    EXPECT_EQ(ReadAll(*link, binary.size(), error), binary);
    EXPECT_EQ(error, 0u);
    ASSERT_EQ(link->Write(std::span(reinterpret_cast<const std::uint8_t*>(binary.data()), binary.size())), 0u);
    EXPECT_EQ(pty.Receive(binary.size()), binary);
}

TEST(TermiosLinkTest, HoldsTheDeviceExclusivelyUntilClosed) {
    CPty pty;
    DWORD error = 0;
    auto link = OpenLink(pty.SlavePath(), error);
    ASSERT_NE(link, nullptr) << error;

    // In this process.
    DWORD second = 0;
    EXPECT_EQ(OpenLink(pty.SlavePath(), second), nullptr);
    EXPECT_EQ(second, static_cast<DWORD>(EBUSY));

    // From another program: the child's exit code is the errno its open met.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on its only path, so it neither runs the remaining tests nor
    // destroys its inherited copies of the link and the pty.
    if (child == 0) {
        DWORD childError = 0;
        CTermiosLinkFactory factory;
        auto other = factory.Open(pty.SlavePath(), 0, childError);
        // An exit status carries only eight bits, and 0 is kept for an open that wrongly
        // succeeded.
        _exit(other ? 0 : static_cast<int>(childError & 0xFF));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EBUSY);

    // The tty itself is in exclusive mode, which keeps out plain opens by other users.
    const int probe = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe >= 0) {  // only root gets this far
        int exclusive = 0;
        ASSERT_EQ(::ioctl(probe, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
        ::close(probe);
    } else {
        EXPECT_EQ(errno, EBUSY);
    }

    // The link must be destroyed before the next open, or that open would meet the same EBUSY as
    // above.
    link.reset();
    auto again = OpenLink(pty.SlavePath(), error);
    EXPECT_NE(again, nullptr) << "the lock outlived the link: " << error;
}

struct BadName {
    const char* name;
    DWORD error;
};

class TermiosLinkBadNameTest : public ::testing::TestWithParam<BadName> {};

TEST_P(TermiosLinkBadNameTest, IsRefusedWithItsReason) {
    DWORD error = 0;
    EXPECT_EQ(OpenLink(GetParam().name, error), nullptr);
    EXPECT_EQ(error, GetParam().error);
}

// GoogleTest allows only letters, digits and underscores in test names, so the paths go through
// ParamName.
INSTANTIATE_TEST_SUITE_P(
    Names, TermiosLinkBadNameTest,
    ::testing::Values(BadName{"", ERROR_BAD_PORT_NAME}, BadName{"../etc/passwd", ERROR_BAD_PORT_NAME},
                      BadName{"/dev/pts/../null", ERROR_BAD_PORT_NAME}, BadName{"ttyNoSuchDevice99", ENOENT},
                      BadName{"/etc/hostname", ENOTTY},                        // not a device
                      BadName{"/dev", ENOTTY}, BadName{"/dev/null", ENOTTY}),  // a device, but no tty
    [](const auto& info) { return ParamName(info.param.name); });

TEST(ResolvePortPathTest, BareNamesGoToDevAndPathsStay) {
    const std::pair<const char*, const char*> cases[] = {{"ttyUSB0", "/dev/ttyUSB0"},
                                                         {"/dev/pts/7", "/dev/pts/7"},
                                                         {"/dev/serial/by-id/usb-x", "/dev/serial/by-id/usb-x"},
                                                         {"..ttyS0", "/dev/..ttyS0"}};
    // The last case shows that two leading dots are fine within a bare name; "../etc/passwd"
    // above, where they stand as a path component, is refused.
    for (const auto& [name, expected] : cases) {
        std::string path;
        EXPECT_EQ(ResolvePortPath(name, path), 0u) << name;
        EXPECT_EQ(path, expected);
    }
}

TEST(TermiosLinkTest, FullQueueHoldsTheRestInTheKernelAndLosesNothing) {
    CPty pty;
    DWORD error = 0;
    auto link = OpenLink(pty.SlavePath(), error);
    ASSERT_NE(link, nullptr) << error;

    // A separate thread sends, so a send that must wait for room cannot keep this thread from
    // draining the queue.
    const std::string burst = Pattern(10000);
    std::thread writer([&] { pty.Send(burst); });
    // Nobody reads: the queue fills up and the reader must stop, not drop.
    ASSERT_TRUE(WaitFor([&] { return link->QueuedBytes() == CTermiosLink::kQueueSize; }));
    std::vector<std::uint8_t> all(burst.size());
    size_t n = 0;
    ASSERT_EQ(link->Read(all, n), 0u);
    EXPECT_LE(n, CTermiosLink::kQueueSize);
    std::string got(reinterpret_cast<char*>(all.data()), n);
    // Asks only for what is left: had the first read given 4000 bytes, this would wait for 6000.
    got += ReadAll(*link, burst.size() - n, error);
    writer.join();
    EXPECT_EQ(error, 0u);
    ASSERT_EQ(got.size(), burst.size());
    EXPECT_TRUE(got == burst) << "bytes lost or reordered";
}

TEST(TermiosLinkTest, PurgeDropsQueuedAndKernelBytesAndReadingGoesOn) {
    CPty pty;
    DWORD error = 0;
    auto link = OpenLink(pty.SlavePath(), error);
    ASSERT_NE(link, nullptr) << error;

    ASSERT_TRUE(pty.Send(Pattern(6000)));  // more than the queue holds
    ASSERT_TRUE(WaitFor([&] { return link->QueuedBytes() == CTermiosLink::kQueueSize; }));
    // With the queue full and 6000 bytes sent, some may still be in the kernel, so emptying the
    // queue alone would not be enough.
    ASSERT_EQ(link->PurgeReceive(), 0u);
    // Nothing stale may come after the purge: the next bytes read are the ones sent after it.
    ASSERT_TRUE(pty.Send("Z;"));
    EXPECT_EQ(ReadAll(*link, 2, error), "Z;") << "stale bytes survived the purge";
}

TEST(TermiosLinkTest, FarEndHangingUpEndsTheReaderAndEveryLaterCallFails) {
    CPty pty;
    DWORD error = 0;
    auto link = OpenLink(pty.SlavePath(), error);
    ASSERT_NE(link, nullptr) << error;

    pty.CloseMaster();
    // Waiting for the reader to end makes the following calls meet a hang-up already noticed, not
    // one still on its way.
    ASSERT_TRUE(WaitFor([&] { return !link->HasReader(); })) << "reader still running after hang-up";
    std::uint8_t buffer[16];
    size_t n = 0;
    EXPECT_EQ(link->Read(buffer, n), static_cast<DWORD>(EIO));
    EXPECT_EQ(n, 0u);
    const std::uint8_t byte = ';';
    EXPECT_EQ(link->Write(std::span(&byte, 1)), static_cast<DWORD>(EIO));
    EXPECT_EQ(link->PurgeReceive(), static_cast<DWORD>(EIO));
    EXPECT_TRUE(link->StopReader(0));
}

TEST(TermiosLinkTest, WriteToALineThatTakesNothingGivesUpWithTimeout) {
    CPty pty;
    DWORD error = 0;
    auto link = OpenLink(pty.SlavePath(), error);
    ASSERT_NE(link, nullptr) << error;
    link->SetWriteTimeout(200);
    // The far end never reads: the pty fills and stops taking bytes.
    const std::vector<std::uint8_t> big(4 << 20, 'x');
    // 4 << 20 is 4,194,304 bytes, far more than a pty buffers, so the write cannot finish before
    // the shortened timeout.
    EXPECT_EQ(link->Write(big), ERROR_TIMEOUT);
}

TEST(TermiosLinkTest, AfterStopReaderReadsComeStraightFromTheDevice) {
    CPty pty;
    DWORD error = 0;
    auto link = OpenLink(pty.SlavePath(), error);
    ASSERT_NE(link, nullptr) << error;

    // The reader is stopped before anything is sent; otherwise it could queue the bytes first and
    // the read would not prove direct access.
    EXPECT_TRUE(link->StopReader(10000));
    EXPECT_FALSE(link->HasReader());
    EXPECT_TRUE(link->StopReader(0));

    ASSERT_TRUE(pty.Send("IF;"));
    EXPECT_EQ(ReadAll(*link, 3, error), "IF;");
    const std::string answer = "AI;";
    ASSERT_EQ(link->Write(std::span(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size())), 0u);
    EXPECT_EQ(pty.Receive(3), answer);
}

}  // namespace
