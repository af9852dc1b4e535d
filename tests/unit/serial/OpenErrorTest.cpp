#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "serial/OpenError.h"
#include "text/ErrorText.h"

namespace {

TEST(DescribeOpenErrorTest, NamesThePortAndWhatToDo) {
    struct Case {
        DWORD code;
        const char* mustContain;
    };
    const Case cases[] = {
        {EACCES, "sudo usermod -aG "}, {EPERM, "log in again"},        {EBUSY, "in use by another program"},
        {ENOTTY, "not a serial port"}, {EMFILE, "Error 0x00000018: "},
    };
    for (const Case& c : cases) {
        const std::string text = DescribeOpenError(c.code, "ttyNoSuchDevice7");
        EXPECT_NE(text.find(c.mustContain), std::string::npos) << c.code << ": " << text;
        EXPECT_NE(text.find("\"ttyNoSuchDevice7\""), std::string::npos) << text;
    }
    // A device that cannot be looked up is assumed to belong to the usual group.
    EXPECT_NE(DescribeOpenError(EACCES, "ttyNoSuchDevice7").find("usermod -aG dialout"), std::string::npos);
}

// A serial server that does not take the connection is named with the network's reason, not as
// a serial port that could not be opened.
TEST(DescribeOpenErrorTest, AServerThatCannotBeReachedIsNamedWithTheReason) {
    for (const DWORD code : {ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH, ENETUNREACH}) {
        EXPECT_EQ(DescribeOpenError(code, "rfc2217://10.0.0.5:4001"),
                  "The serial server \"rfc2217://10.0.0.5:4001\" cannot be reached: " + GetErrorText(code) +
                      ". Check that it is on and on the network and that it serves RFC 2217 on that TCP port, or "
                      "choose another port.");
    }
    EXPECT_EQ(DescribeOpenError(ECONNREFUSED, "ttyUSB0").find("Unable to open serial port \"ttyUSB0\""), 0u);
}

// Not the system's "No such file or directory" with its number: the adapter is missing.
TEST(DescribeOpenErrorTest, AMissingDeviceIsNotThere) {
    for (const DWORD code : {ENOENT, ENODEV, ENXIO}) {
        EXPECT_EQ(DescribeOpenError(code, "/dev/ttyUSB9"),
                  "/dev/ttyUSB9 is not there (unplugged?). Plug the adapter in again, or choose another port.");
    }
}

// Joining the device's group helps only when that group may read and write it, and the group is
// not root's; otherwise the text says what would.
TEST(DescribeOpenErrorTest, ARefusalSaysWhatWouldHelpFromTheDevicesModeAndGroup) {
    struct Case {
        const char* name;
        PortNodeAccess node;
        std::vector<std::string> mustContain;
        std::vector<std::string> mustNotContain;
    };
    const Case cases[] = {
        {"dialout660",
         {true, 0660, 0, 20, "root", "dialout"},
         {"root:dialout, mode 660", "\"sudo usermod -aG dialout $USER\"", "log in again"},
         {}},
        {"uucp660", {true, 0660, 0, 14, "root", "uucp"}, {"usermod -aG uucp $USER"}, {"dialout"}},
        {"dialout600",
         {true, 0600, 0, 20, "root", "dialout"},
         {"only root may open it (root:dialout, mode 600)", "joining a group would not help", "udev rule",
          "MODE=\"0660\""},
         {"usermod"}},
        {"root600",
         {true, 0600, 0, 0, "root", "root"},
         {"only root may open it (root:root, mode 600)", "udev rule", "not meant for users"},
         {"usermod"}},
        {"root660", {true, 0660, 0, 0, "root", "root"}, {"only root may open it", "udev rule"}, {"usermod"}},
        {"otherUsersPty",
         {true, 0620, 1001, 5, "bob", "tty"},
         {"belongs to user \"bob\" alone (bob:tty, mode 620)", "would not help"},
         {"usermod"}},
        {"openToAll", {true, 0666, 0, 0, "root", "root"}, {"security policy", "mode 666"}, {"usermod"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const DWORD code : {EACCES, EPERM}) {
            const std::string text = DescribeOpenError(code, "/dev/ttyUSB0", c.node);
            EXPECT_EQ(text.rfind("You are not permitted to use serial port \"/dev/ttyUSB0\"", 0), 0u) << text;
            for (const std::string& part : c.mustContain) EXPECT_NE(text.find(part), std::string::npos) << text;
            for (const std::string& part : c.mustNotContain) EXPECT_EQ(text.find(part), std::string::npos) << text;
        }
    }
}

TEST(DescribeOpenErrorTest, TheDeviceNodeIsReadForAPortThatExists) {
    const PortNodeAccess node = ReadPortNodeAccess("/dev/null");
    ASSERT_TRUE(node.known);
    EXPECT_EQ(node.mode, 0666u);
    EXPECT_EQ(node.owner, "root");
    EXPECT_FALSE(ReadPortNodeAccess("ttyNoSuchDevice7").known);
}

TEST(DescribeOpenErrorTest, APortDeviceIsCheckedBeforeItIsTried) {
    EXPECT_EQ(CheckPortDevice("/dev/null"), 0u);  // a character device
    EXPECT_EQ(CheckPortDevice("ttyNoSuchDevice7"), static_cast<DWORD>(ENOENT));
    EXPECT_EQ(CheckPortDevice("/dev"), static_cast<DWORD>(ENOTTY));
    EXPECT_EQ(CheckPortDevice("../x"), ERROR_BAD_PORT_NAME);
    EXPECT_EQ(CheckPortDevice(""), ERROR_BAD_PORT_NAME);
}

TEST(DescribeOpenErrorTest, ABadPortNameSaysWhatIsWrongWithIt) {
    // Not "Invalid argument": the user must learn what a port name may be.
    EXPECT_EQ(GetErrorText(ERROR_BAD_PORT_NAME),
              "A port name is a device such as ttyUSB0, a path such as /dev/ttyUSB0 without \"..\", or a serial "
              "server as rfc2217://host:port with a TCP port from 1 to 65535");
    EXPECT_NE(DescribeOpenError(ERROR_BAD_PORT_NAME, "../x").find("\"../x\" is not a serial port name"),
              std::string::npos);
    // A serial server's name that is malformed says what is wrong with it.
    EXPECT_EQ(DescribeOpenError(ERROR_BAD_PORT_NAME, "rfc2217://host"),
              "\"rfc2217://host\" is not a serial port name. No TCP port is named: a serial server is "
              "rfc2217://host:port.");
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
