#include <gtest/gtest.h>

#include "serial/NetworkPortName.h"
#include "support/ParamName.h"
#include "text/ErrorText.h"

namespace {

struct GoodName {
    const char* name;
    const char* host;
    unsigned port;
    const char* server;
};

class GoodNetworkPortNameTest : public ::testing::TestWithParam<GoodName> {};

TEST_P(GoodNetworkPortNameTest, GivesHostPortAndTheServerAsTextsNameIt) {
    const GoodName& c = GetParam();
    NetworkPortName parts;
    std::string reason;
    ASSERT_EQ(ParseNetworkPortName(c.name, parts, reason), 0u) << reason;
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.port, c.port);
    // The host is kept without brackets and Server() puts them back for an IPv6 address: host ::1
    // with port 1 gives [::1]:1.
    EXPECT_EQ(parts.Server(), c.server);
    EXPECT_TRUE(IsNetworkPortName(c.name));
}

// The values take in both ends of the port range, 1 and 65535, a scheme in capitals and an IPv6
// zone. The index in the test name keeps names unique, which GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Names, GoodNetworkPortNameTest,
    ::testing::Values(GoodName{"rfc2217://127.0.0.1:4001", "127.0.0.1", 4001, "127.0.0.1:4001"},
                      GoodName{"rfc2217://[::1]:1", "::1", 1, "[::1]:1"},
                      GoodName{"RFC2217://serial-server.lab:65535", "serial-server.lab", 65535,
                               "serial-server.lab:65535"},
                      GoodName{"rfc2217://[fe80::1%eth0]:2217", "fe80::1%eth0", 2217, "[fe80::1%eth0]:2217"}),
    [](const auto& info) { return ParamName(info.param.name) + "_" + std::to_string(info.index); });

struct BadName {
    const char* name;
    const char* reason;  // what the refusal must say
};

class BadNetworkPortNameTest : public ::testing::TestWithParam<BadName> {};

TEST_P(BadNetworkPortNameTest, IsRefusedSayingWhatIsWrong) {
    const BadName& c = GetParam();
    NetworkPortName parts;
    std::string reason;
    EXPECT_EQ(ParseNetworkPortName(c.name, parts, reason), ERROR_BAD_PORT_NAME);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    // Still a network name: it must never be tried as a device path.
    EXPECT_TRUE(IsNetworkPortName(c.name));
}

// Ports are tried just outside the range, at 0 and 65536, and with twenty nines, more than a
// 64-bit integer holds, so the range check has to survive overflow. An IPv6 address needs brackets
// because its own colons can't be told from the one before the port.
INSTANTIATE_TEST_SUITE_P(
    Names, BadNetworkPortNameTest,
    ::testing::Values(
        BadName{"rfc2217://", "No TCP port is named"}, BadName{"rfc2217://:4001", "No host is named"},
        BadName{"rfc2217://host", "No TCP port is named"}, BadName{"rfc2217://host:", "No TCP port is named"},
        BadName{"rfc2217://host:0", "out of range"}, BadName{"rfc2217://host:65536", "out of range"},
        BadName{"rfc2217://host:99999999999999999999", "out of range"},
        BadName{"rfc2217://host:40x1", "is not a number"}, BadName{"rfc2217://host:-1", "is not a number"},
        BadName{"rfc2217://::1:4001", "in brackets: rfc2217://[address]:port"},
        BadName{"rfc2217://[::1]", "No TCP port is named"}, BadName{"rfc2217://[::1:4001", "closing"},
        BadName{"rfc2217://[]:4001", "No host is named"}, BadName{"rfc2217://host/path:4001", "holds a character"}),
    [](const auto& info) { return ParamName(info.param.name) + "_" + std::to_string(info.index); });

TEST(NetworkPortNameTest, OtherNamesAreNoNetworkNames) {
    // The double slash counts: rfc2217:/host:1 has a single one and is no network name.
    for (const char* name : {"ttyUSB0", "/dev/ttyUSB0", "rfc2217:/host:1", "telnet://host:23", ""})
        EXPECT_FALSE(IsNetworkPortName(name)) << name;
}

TEST(NetworkPortNameTest, ARefusedNameSaysWhatIsWrongWithIt) {
    EXPECT_EQ(DescribeBadPortName("rfc2217://:4001"), "No host is named: a serial server is rfc2217://host:port");
    EXPECT_EQ(DescribeBadPortName("rfc2217://h:70000"),
              "The TCP port 70000 is out of range: a port is a number from 1 to 65535");
    // A name without the rfc2217 scheme gets the general text for the code.
    EXPECT_EQ(DescribeBadPortName("../x"), GetErrorText(ERROR_BAD_PORT_NAME));
}

TEST(NetworkPortNameTest, ALostPortNamesTheServerThatClosedTheConnection) {
    EXPECT_EQ(DescribePortLoss("rfc2217://127.0.0.1:4001"), "the serial server 127.0.0.1:4001 closed the connection");
    EXPECT_EQ(DescribePortLoss("rfc2217://[::1]:4001"), "the serial server [::1]:4001 closed the connection");
    EXPECT_EQ(DescribePortLoss("/dev/ttyUSB0"), "the unit or its cable was lost on /dev/ttyUSB0");
    // With no name to give, the text ends before the "on" part.
    EXPECT_EQ(DescribePortLoss(""), "the unit or its cable was lost");
}

}  // namespace
