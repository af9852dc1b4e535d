/*
 * Checks the table that ties each speed of the unit to its command and its termios constant, and
 * the order in which a speed search walks through it.
 */
#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <vector>

#include "serial/LineSpeed.h"

namespace {

TEST(LineSpeedTest, EachUnitSpeedHasItsCommandAndTtyConstant) {
    const struct {
        DWORD bps;
        const char* command;
        speed_t tty;
    } cases[] = {{4800, "BR0;", B4800}, {9600, "BR1;", B9600}, {19200, "BR2;", B19200}, {38400, "BR3;", B38400}};
    for (const auto& c : cases) {
        const LineSpeed* speed = FindLineSpeed(c.bps);
        ASSERT_NE(speed, nullptr) << c.bps;
        EXPECT_STREQ(speed->unitCommand, c.command);
        EXPECT_EQ(speed->termiosSpeed, c.tty) << c.bps;
    }
    // 38401 shows that the match is exact and not to the nearest entry.
    for (DWORD other : {0u, 1200u, 2400u, 38401u, 57600u, 115200u}) EXPECT_FALSE(IsUnitSpeed(other)) << other;
}

TEST(LineSpeedTest, SearchGoesDownFromTheHighestSpeedAndStartsAgain) {
    std::vector<DWORD> visited;
    DWORD speed = kHighestLineSpeed;
    // Each result is the next input. The start value 38400 is not recorded, so it first appears
    // when the search wraps round after 4800.
    for (int i = 0; i < 8; ++i) visited.push_back(speed = NextSearchSpeed(speed));
    EXPECT_EQ(visited, (std::vector<DWORD>{19200, 9600, 4800, 38400, 19200, 9600, 4800, 38400}));
    // A port left below the table by someone else still joins the cycle.
    EXPECT_EQ(NextSearchSpeed(2400), kHighestLineSpeed);
}

}  // namespace
