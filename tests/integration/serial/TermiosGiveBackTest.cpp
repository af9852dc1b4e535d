#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "Pty.h"
#include "serial/TermiosLink.h"
#include "support/PortSettings.h"
#include "support/TempFolder.h"

namespace {

// A factory of the test's own: lock files in a scratch folder, the driver as given.
struct COpener {
    explicit COpener(std::shared_ptr<ISerialDriverInfo> driver = KernelSerialDriverInfo()) {
        factory.SetLockFolders({locks.Path()});
        factory.SetDriverInfo(std::move(driver));
    }
    std::unique_ptr<CTermiosLink> Open(const std::string& name, DWORD& error) {
        std::unique_ptr<ISerialLink> link = factory.Open(name, 0, error);
        return std::unique_ptr<CTermiosLink>(static_cast<CTermiosLink*>(link.release()));
    }
    CTempFolder locks;
    CTermiosLinkFactory factory;
};

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The port was left raw at the unit's last speed: the next program found it so, whatever the
// settings it had before. However the link ends, it now gives them back.
TEST(TermiosGiveBackTest, ThePortGetsBackTheSettingsItHadAtOpen) {
    const struct {
        const char* name;
        std::function<void(CTermiosLink&, CPty&)> use;
    } endings[] = {
        {"after reading and writing",
         [](CTermiosLink& link, CPty& pty) {
             ASSERT_TRUE(pty.Send("IF;"));
             ASSERT_EQ(link.Write(Bytes("AI;")), 0u);
             EXPECT_EQ(pty.Receive(3), "AI;");
         }},
        {"after a speed change", [](CTermiosLink& link, CPty&) { ASSERT_EQ(link.SetSpeed(4800), 0u); }},
        {"after the reader stopped", [](CTermiosLink& link, CPty&) { ASSERT_TRUE(link.StopReader(10000)); }},
        {"after a write that timed out",
         [](CTermiosLink& link, CPty&) {
             link.SetWriteTimeout(100);
             EXPECT_EQ(link.Write(std::vector<std::uint8_t>(1 << 20, 'x')), ERROR_TIMEOUT);
         }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        CPty pty;
        const termios found = SetDistinctivePortSettings(pty.SlavePath(), true);
        ASSERT_EQ(cfgetospeed(&found), B9600);
        COpener opener;
        DWORD error = 0;
        auto link = opener.Open(pty.SlavePath(), error);
        ASSERT_NE(link, nullptr) << error;
        const termios raw = pty.DeviceSettings();
        ASSERT_EQ(cfgetospeed(&raw), B38400);  // the link did change them
        ending.use(*link, pty);
        link.reset();
        const termios now = ReadPortSettings(pty.SlavePath());
        EXPECT_TRUE(SamePortSettings(found, now))
            << "found " << DescribePortSettings(found) << ", left " << DescribePortSettings(now);
    }
}

// A driver's serial settings as a fake: what it was asked, in order.
class CFakeDriver final : public ISerialDriverInfo {
public:
    DWORD Get(int, serial_struct& info) override {
        ++gets;
        if (getError != 0) return getError;
        info = current;
        return 0;
    }
    DWORD Set(int, const serial_struct& info) override {
        sets.push_back(info);
        if (setError != 0) return setError;
        current = info;
        return 0;
    }
    serial_struct current{};
    DWORD getError = 0;
    DWORD setError = 0;
    int gets = 0;
    std::vector<serial_struct> sets;
};

// An FTDI adapter held each one-byte answer up to 16 ms, its latency timer's default: while the
// port is open the driver is asked for low latency, and at close the flag goes back as found.
TEST(TermiosGiveBackTest, LowLatencyIsAskedForWhileOpenAndGivenBack) {
    CPty pty;
    auto driver = std::make_shared<CFakeDriver>();
    driver->current.type = PORT_16550A;
    driver->current.flags = ASYNC_SKIP_TEST | ASYNC_SPD_CUST;
    driver->current.baud_base = 24000000;
    driver->current.custom_divisor = 625;
    driver->current.close_delay = 50;
    COpener opener(driver);
    DWORD error = 0;
    auto link = opener.Open(pty.SlavePath(), error);
    ASSERT_NE(link, nullptr) << error;

    ASSERT_EQ(driver->sets.size(), 1u);
    EXPECT_EQ(driver->sets[0].flags, static_cast<int>(ASYNC_SKIP_TEST | ASYNC_SPD_CUST | ASYNC_LOW_LATENCY));
    // Nothing else changes: an unprivileged user may change only this flag.
    EXPECT_EQ(driver->sets[0].baud_base, 24000000);
    EXPECT_EQ(driver->sets[0].custom_divisor, 625);
    EXPECT_EQ(driver->sets[0].close_delay, 50);
    EXPECT_EQ(driver->sets[0].type, PORT_16550A);

    link.reset();
    ASSERT_EQ(driver->sets.size(), 2u);
    EXPECT_EQ(driver->sets[1].flags, static_cast<int>(ASYNC_SKIP_TEST | ASYNC_SPD_CUST));
    EXPECT_EQ(driver->sets[1].baud_base, 24000000);
    EXPECT_EQ(driver->sets[1].custom_divisor, 625);
}

// A pty answers ENOTTY, a driver may refuse, a port may already run at low latency: the port
// opens all the same, and at close nothing is given back that was not changed.
TEST(TermiosGiveBackTest, ADriverWithoutTheSettingOrRefusingItLeavesThePortUsable) {
    const struct {
        const char* name;
        DWORD getError;
        DWORD setError;
        int flags;
        size_t setsWhileOpen;
    } cases[] = {
        {"no such setting", ENOTTY, 0, 0, 0},
        {"not for this driver", EINVAL, 0, 0, 0},
        {"refused", 0, EPERM, 0, 1},
        {"already low latency", 0, 0, ASYNC_LOW_LATENCY, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPty pty;
        auto driver = std::make_shared<CFakeDriver>();
        driver->getError = c.getError;
        driver->setError = c.setError;
        driver->current.flags = c.flags;
        COpener opener(driver);
        DWORD error = 0;
        auto link = opener.Open(pty.SlavePath(), error);
        ASSERT_NE(link, nullptr) << error;
        EXPECT_GE(driver->gets, 1);
        EXPECT_EQ(driver->sets.size(), c.setsWhileOpen);
        ASSERT_TRUE(pty.Send("IF;"));
        link.reset();
        EXPECT_EQ(driver->sets.size(), c.setsWhileOpen) << "gave back what it had not changed";
        EXPECT_EQ(driver->current.flags, c.flags);
    }
}

}  // namespace
