#include <gtest/gtest.h>

#include <cerrno>

#include "serial/OpenError.h"
#include "text/ErrorText.h"

namespace {

TEST(DescribeOpenErrorTest, NamesThePortAndWhatToDo) {
    struct Case {
        DWORD code;
        const char* mustContain;
    };
    const Case cases[] = {
        {EACCES, "sudo usermod -aG "}, {EPERM, "log in again"},       {EBUSY, "in use by another program"},
        {ENOENT, "plugged in"},        {ENOTTY, "not a serial port"}, {EMFILE, "Error 0x00000018: "},
    };
    for (const Case& c : cases) {
        const std::string text = DescribeOpenError(c.code, "ttyNoSuchDevice7");
        EXPECT_NE(text.find(c.mustContain), std::string::npos) << c.code << ": " << text;
        EXPECT_NE(text.find("\"ttyNoSuchDevice7\""), std::string::npos) << text;
    }
    // A device that cannot be looked up is assumed to belong to the usual group.
    EXPECT_NE(DescribeOpenError(EACCES, "ttyNoSuchDevice7").find("usermod -aG dialout"), std::string::npos);
    // Otherwise the device node's own group is named.
    EXPECT_NE(DescribeOpenError(EACCES, "/dev/null").find("usermod -aG root"), std::string::npos);
}

TEST(DescribeOpenErrorTest, ABadPortNameSaysWhatIsWrongWithIt) {
    // Not "Invalid argument": the user must learn what a port name may be.
    EXPECT_EQ(GetErrorText(ERROR_BAD_PORT_NAME),
              "A port name is a device such as ttyUSB0 or a path such as /dev/ttyUSB0, without \"..\"");
    EXPECT_NE(DescribeOpenError(ERROR_BAD_PORT_NAME, "../x").find("\"../x\" is not a serial port name"),
              std::string::npos);
}

// A port marked by another program's lock file: which program, so the user knows what to close.
TEST(DescribeOpenErrorTest, APortHolderIsNamedWithItsProcess) {
    EXPECT_EQ(DescribePortHolder("/dev/ttyUSB0", {4711, "minicom"}),
              "/dev/ttyUSB0 is in use by minicom (process 4711). Close that program and try again.");
    // Another user's process whose name cannot be read.
    EXPECT_EQ(DescribePortHolder("/dev/ttyUSB0", {4711, ""}),
              "/dev/ttyUSB0 is in use by process 4711. Close that program and try again.");
}

}  // namespace
