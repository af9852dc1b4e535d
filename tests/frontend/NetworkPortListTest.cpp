#include <gtest/gtest.h>

#include "frontend/NetworkPortList.h"

namespace {

struct EntryCase {
    NetworkPortEntry typed;
    std::string problem;  // a part of the problem; empty: accepted
    NetworkPortEntry kept;
};

// What the Options list takes as a serial server, and how it keeps it.
TEST(NetworkPortList, EntriesAreCheckedAndKeptAsHostAndPort) {
    const EntryCase cases[] = {
        {{"10.0.0.5:4001", "Rack 3"}, "", {"10.0.0.5:4001", "Rack 3"}},
        {{"rfc2217://10.0.0.5:4001", ""}, "", {"10.0.0.5:4001", ""}},
        {{"  serial-1.plant.example:2001 ", "  Line\t2\nleft  "}, "", {"serial-1.plant.example:2001", "Line 2 left"}},
        {{"[fe80::1]:4001", "v6"}, "", {"[fe80::1]:4001", "v6"}},
        {{"RFC2217://[::1]:7000", ""}, "", {"[::1]:7000", ""}},
        {{"", "Rack 3"}, "No serial server is named", {}},
        {{"   ", ""}, "No serial server is named", {}},
        {{"10.0.0.5", ""}, "No TCP port is named", {}},
        {{"10.0.0.5:", ""}, "No TCP port is named", {}},
        {{":4001", ""}, "No host is named", {}},
        {{"10.0.0.5:0", ""}, "out of range", {}},
        {{"10.0.0.5:65536", ""}, "out of range", {}},
        {{"10.0.0.5:40a1", ""}, "is not a number", {}},
        {{"fe80::1:4001", ""}, "in brackets", {}},
        {{"rack 3:4001", ""}, "holds a character no host name has", {}},
        {{"[fe80::1:4001", ""}, "no closing", {}},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE("\"" + c.typed.server + "\"");
        NetworkPortEntry entry = c.typed;
        const std::string problem = CheckNetworkPortEntry(entry, {});
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(entry, c.kept);
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
            EXPECT_EQ(entry, c.typed) << "a refused entry is left as typed";
        }
    }
}

// One server once: however it is written, a second entry for it is refused; an edited entry may
// keep its own server.
TEST(NetworkPortList, AServerIsListedOnce) {
    std::vector<NetworkPortEntry> list;
    ASSERT_EQ(AddNetworkPort(list, {"Serial.Example:4001", "Rack 3"}), "");
    ASSERT_EQ(AddNetworkPort(list, {"10.0.0.6:4001", ""}), "");
    EXPECT_EQ(AddNetworkPort(list, {"rfc2217://serial.example:4001", "again"}),
              "The serial server serial.example:4001 is in the list already (Rack 3)");
    EXPECT_EQ(AddNetworkPort(list, {"10.0.0.6:4001", ""}), "The serial server 10.0.0.6:4001 is in the list already");
    EXPECT_NE(AddNetworkPort(list, {"10.0.0.5", ""}).find("No TCP port"), std::string::npos);
    EXPECT_EQ(list.size(), 2u);
    // Another port of the same host is another server.
    EXPECT_EQ(AddNetworkPort(list, {"10.0.0.6:4002", "Line 2"}), "");

    EXPECT_EQ(EditNetworkPort(list, 0, {"serial.example:4001", "Rack 3, left"}), "");
    EXPECT_EQ(list[0], (NetworkPortEntry{"serial.example:4001", "Rack 3, left"}));
    EXPECT_NE(EditNetworkPort(list, 0, {"10.0.0.6:4001", ""}).find("is in the list already"), std::string::npos);
    EXPECT_NE(EditNetworkPort(list, 1, {"10.0.0.6", ""}).find("No TCP port"), std::string::npos);
    EXPECT_EQ(list[1], (NetworkPortEntry{"10.0.0.6:4001", ""})) << "a refused edit changes nothing";
    EXPECT_NE(EditNetworkPort(list, 3, {"10.0.0.7:1", ""}), "");

    RemoveNetworkPort(list, 1);
    RemoveNetworkPort(list, 5);  // nothing there
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].server, "10.0.0.6:4002");
    EXPECT_EQ(AddNetworkPort(list, {"10.0.0.6:4001", ""}), "") << "a removed server can be added again";
}

// The setting holds a line per entry; what it gives back is what was stored, and a line a
// person broke by hand is left out rather than offered as a port.
TEST(NetworkPortList, TheStoredListComesBackAsItWas) {
    const std::vector<NetworkPortEntry> entries = {
        {"10.0.0.5:4001", "Rack 3"}, {"[fe80::1]:4001", ""}, {"serial.example:2001", "Line 2 \u2014 left"}};
    const std::string stored = FormatNetworkPortList(entries);
    EXPECT_EQ(stored, "10.0.0.5:4001\tRack 3\n[fe80::1]:4001\t\nserial.example:2001\tLine 2 \u2014 left\n");
    EXPECT_EQ(ParseNetworkPortList(stored), entries);
    EXPECT_TRUE(ParseNetworkPortList("").empty());
    EXPECT_EQ(ParseNetworkPortList("10.0.0.5:4001\nno port here\tx\n\n10.0.0.5:4001\tagain\r\n10.0.0.6:1\tEnd"),
              (std::vector<NetworkPortEntry>{{"10.0.0.5:4001", ""}, {"10.0.0.6:1", "End"}}));
    EXPECT_EQ(GetNetworkPortName(entries[1]), "rfc2217://[fe80::1]:4001");
    EXPECT_EQ(GetNetworkPortListText(entries[0]), "10.0.0.5:4001 \u2014 Rack 3");
    EXPECT_EQ(GetNetworkPortListText(entries[1]), "[fe80::1]:4001");
}

}  // namespace
