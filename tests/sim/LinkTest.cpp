/*
 * Exercises the simulated serial link from the port owner's side: opening, transfer, speed
 * changes, purging, hang-up and reopening. A fixture starts the simulated device and builds a
 * factory over it. Links opened through the factory announce received bytes by posting
 * WM_SERIAL_EVENT to a window, which reads them back through the link. Posted events are handled
 * while a test runs m_loop, so a test writes, runs the loop for some virtual milliseconds, then
 * checks what the window gathered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "SimFixture.h"
#include "platform/Window.h"
#include "sim/SimLink.h"

namespace {

// Counts the port events the link posts and reads what they announce, as the port's owner does:
// one read of at most readSize bytes per event, or reads until nothing is left (drain).
class CPortWindow final : public CWindow {
public:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM) override {
        if (msg == WM_SERIAL_EVENT && wParam == EV_RXCHAR) {
            ++events;
            // With no link set, events are still counted but nothing is read, so a test can call
            // Read itself and find the bytes untouched.
            if (link) {
                std::uint8_t buffer[64];
                size_t got = 0;
                do {
                    // The read size is capped at the buffer's 64 bytes, whatever readSize asks
                    // for. Each read overwrites lastReadError, so after a drain it holds the
                    // result of the final read.
                    lastReadError = link->Read(std::span(buffer, std::min<size_t>(readSize, sizeof buffer)), got);
                    received.append(buffer, buffer + got);
                } while (drain && got > 0);
            }
        }
        return 0;
    }
    ISerialLink* link = nullptr;
    size_t readSize = 64;
    bool drain = false;
    int events = 0;
    DWORD lastReadError = 0;
    std::string received;
};

DWORD WriteText(ISerialLink& link, const std::string& text) {
    return link.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

class LinkTest : public CSimFixture {
protected:
    void SetUp() override {
        // Start creates m_device, which is null until then and is dereferenced for the factory on
        // the next line.
        Start();
        m_factory = std::make_unique<CSimLinkFactory>(*m_device);
    }
    std::unique_ptr<ISerialLink> Open(DWORD& error) { return m_factory->Open("sim0", Notify(), error); }

    // The base class is constructed first, so its loop scope is already in place when this window
    // is created.
    CPortWindow m_window;
    LinkNotify Notify() {
        const HWND window = m_window.GetHwnd();
        // Posting defers the read to the loop instead of running it inside the link's own
        // notification call. The lambda captures only the window handle, by value.
        return [window] { PostMessage(window, WM_SERIAL_EVENT, EV_RXCHAR, 0); };
    }
    std::unique_ptr<CSimLinkFactory> m_factory;
};

TEST_F(LinkTest, OpensOnlyItsOwnNameAndOnlyOnce) {
    DWORD error = 0;
    EXPECT_EQ(m_factory->Open("ttyUSB0", Notify(), error), nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ENOENT));
    auto link = Open(error);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(link->HasReader());
    EXPECT_EQ(link->GetSpeed(), 38400u);
    // The first link is still held here, hence EBUSY; destroying it below frees the name for
    // another open.
    EXPECT_EQ(Open(error), nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(EBUSY));
    link.reset();
    auto again = Open(error);
    EXPECT_NE(again, nullptr) << "the unit outlives a closed port";
}

TEST_F(LinkTest, AnswersArriveAnnouncedAndGarbledAtAWrongSpeed) {
    DWORD error = 0;
    auto link = Open(error);
    ASSERT_NE(link, nullptr);
    m_window.link = link.get();
    ASSERT_EQ(WriteText(*link, "TT0;=;"), 0u);
    m_loop.RunFor(50);
    // The exact match also shows that TT0; itself brings no answer.
    EXPECT_EQ(m_window.received, "J3");
    EXPECT_GE(m_window.events, 1);

    m_window.received.clear();
    // Only the host's end changes speed; the unit stays at its own, so command and answer no
    // longer match the line.
    ASSERT_EQ(link->SetSpeed(19200), 0u);
    EXPECT_EQ(link->GetSpeed(), 19200u);
    EXPECT_EQ(m_device->HostSpeed(), 19200u);
    ASSERT_EQ(WriteText(*link, "=;"), 0u);
    m_loop.RunFor(50);
    // Garbled bytes may still arrive, so the test rules out a readable answer rather than
    // expecting silence.
    EXPECT_EQ(m_window.received.find("J3"), std::string::npos);
    EXPECT_EQ(link->SetSpeed(57600), static_cast<DWORD>(EINVAL));
}

// A long answer arrives over time on a real line, so a reader that takes it in small pieces,
// one read per event, is told again while bytes wait (the screen capture reads 14 bytes first).
// A reader that drains the queue within one event (a byte at a time) is not told again.
TEST_F(LinkTest, BytesLeftAfterAReadAreAnnouncedAgain) {
    struct Case {
        size_t readSize;
        bool drain;
        int events;
    };
    // The answer is 140 bytes: 14 per event takes 10 events, while the draining reader takes all
    // of them, one byte at a time, in a single event.
    for (const Case c : {Case{14, false, 10}, Case{1, true, 1}}) {
        DWORD error = 0;
        auto link = Open(error);
        ASSERT_NE(link, nullptr);
        ASSERT_EQ(WriteText(*link, "TT0;"), 0u);
        m_loop.RunFor(10);
        m_window.received.clear();
        // Clearing after the loop has run keeps events from the TT0; exchange out of the exact
        // count below.
        m_window.events = 0;
        m_window.link = link.get();
        m_window.readSize = c.readSize;
        m_window.drain = c.drain;
        ASSERT_EQ(WriteText(*link, "#ER000040C0;"), 0u);
        m_loop.RunFor(50);
        EXPECT_EQ(m_window.received.size(), 140u) << c.readSize << ": " << m_window.received;
        EXPECT_EQ(m_window.events, c.events) << c.readSize;
    }
}

TEST_F(LinkTest, PurgeDropsWhatWasNotRead) {
    DWORD error = 0;
    auto link = Open(error);
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(WriteText(*link, "TT0;#RVM;"), 0u);
    EXPECT_EQ(link->PurgeReceive(), 0u);
    std::uint8_t buffer[16];
    // Starting from 99 proves that Read itself stores the zero.
    size_t got = 99;
    EXPECT_EQ(link->Read(buffer, got), 0u);
    EXPECT_EQ(got, 0u);
}

TEST_F(LinkTest, AfterAHangUpEveryOperationAnswersEio) {
    DWORD error = 0;
    auto link = Open(error);
    ASSERT_NE(link, nullptr);
    m_window.link = link.get();
    m_device->HangUp();
    // The hang-up notice is a posted message too, so the loop must run before the window can see
    // it.
    m_loop.RunFor(10);
    EXPECT_GE(m_window.events, 1) << "the owner is woken to notice";
    EXPECT_EQ(m_window.lastReadError, static_cast<DWORD>(EIO));
    std::uint8_t buffer[4];
    size_t got = 0;
    EXPECT_EQ(link->Read(buffer, got), static_cast<DWORD>(EIO));
    EXPECT_EQ(WriteText(*link, "=;"), static_cast<DWORD>(EIO));
    EXPECT_EQ(link->PurgeReceive(), static_cast<DWORD>(EIO));
    EXPECT_EQ(link->SetSpeed(9600), static_cast<DWORD>(EIO));
    EXPECT_EQ(link->CancelIo(), static_cast<DWORD>(EIO));
    // Closing first means the failed reopen reports the hang-up, not EBUSY for a port still held.
    link.reset();
    EXPECT_EQ(Open(error), nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(EIO));
}

TEST_F(LinkTest, NothingIsQueuedWhileThePortIsClosed) {
    DWORD error = 0;
    {
        // The inner scope opens the port once and closes it, so the wait below covers a port that
        // was used and then released.
        auto link = Open(error);
        ASSERT_NE(link, nullptr);
    }
    m_loop.RunFor(2500);  // the text terminal chatters into an unopened port
    auto link = Open(error);
    ASSERT_NE(link, nullptr);
    std::uint8_t buffer[64];
    size_t got = 0;
    // The loop has not run since the reopen, so any byte found here would have been queued while
    // the port was closed.
    EXPECT_EQ(link->Read(buffer, got), 0u);
    EXPECT_EQ(got, 0u);
}

}  // namespace
