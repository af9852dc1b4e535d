#include <gtest/gtest.h>

#include "serial/PortLockFile.h"

namespace {

// Named as the other serial programs name theirs, or neither sees the other's mark.
TEST(LockFileNameTest, IsTheDeviceBelowDevWithSlashesMadeUnderscores) {
    const std::pair<const char*, const char*> cases[] = {
        {"/dev/ttyUSB0", "LCK..ttyUSB0"},
        {"/dev/ttyACM1", "LCK..ttyACM1"},
        {"/dev/pts/3", "LCK..pts_3"},
        {"/tmp/ttyV0", "LCK.._tmp_ttyV0"},
    };
    for (const auto& [device, name] : cases) EXPECT_EQ(LockFileName(device), name) << device;
}

}  // namespace
