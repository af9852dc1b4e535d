/*
 * Runs the port enumeration on a made-up device tree and a folder of simulator adverts, both below
 * a fresh temporary directory for each test. The helpers build the tree with links as sysfs has
 * them, and Enumerate passes both roots to the code under test, so the machine's own ports don't
 * affect the result. Adverts name real device nodes such as /dev/null and real process numbers,
 * because liveness is judged from actual processes. Tests that need a dead or zombie process fork
 * a child that exits at once.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "serial/PortDiscovery.h"

namespace fs = std::filesystem;

namespace {

// Creates missing parent folders first, since an ofstream doesn't. The stream is a temporary, so
// it is closed and flushed at the end of its statement and the text can be read straight
// afterwards.
void WriteFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A made-up sysfs: class/tty entries are links into devices/, as the kernel lays them out.
class PortDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array and not a string literal, because mkdtemp replaces the X characters in
        // place with the name it created.
        char pattern[] = "/tmp/j3-discovery-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        simDir = root / "run" / "j3sim";
        fs::create_directories(simDir);
        // Sets the mode to owner access alone, whatever the umask left. Adverts in a folder that
        // others can write to are ignored, so the advert tests depend on this.
        fs::permissions(simDir, fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(root / "class" / "tty");
    }
    void TearDown() override { fs::remove_all(root); }

    // Registers tty `name` whose node lives at devices/<nodeDir>, its device at `deviceDir`.
    void AddTty(const std::string& name, const std::string& nodeDir, const std::string& deviceDir,
                const std::string& type = "") {
        const fs::path node = root / "devices" / nodeDir;
        fs::create_directories(node);
        // An empty deviceDir leaves out the device link, which is how the virtual consoles are
        // modelled.
        if (!deviceDir.empty()) {
            fs::create_directories(root / "devices" / deviceDir);
            fs::create_directory_symlink(root / "devices" / deviceDir, node / "device");
        }
        if (!type.empty()) WriteFile(node / "type", type + "\n");
        fs::create_directory_symlink(node, root / "class" / "tty" / name);
    }

    // The idVendor file is written for each device, while an empty manufacturer, product or serial
    // leaves its file out, as for an adapter that doesn't report that text.
    void AddUsbDevice(const std::string& dir, const std::string& manufacturer, const std::string& product,
                      const std::string& serial) {
        const fs::path d = root / "devices" / dir;
        WriteFile(d / "idVendor", "0403\n");
        if (!manufacturer.empty()) WriteFile(d / "manufacturer", manufacturer + "\n");
        if (!product.empty()) WriteFile(d / "product", product + "\n");
        if (!serial.empty()) WriteFile(d / "serial", serial + "\n");
    }

    // An advert is two lines: the device path, then the number of the process that serves it.
    void Advertise(const std::string& file, const std::string& path, long pid) {
        WriteFile(simDir / file, path + "\n" + std::to_string(pid) + "\n");
    }

    std::vector<SerialPortInfo> Enumerate() { return EnumerateSerialPortsDetailed(root.string(), simDir.string()); }

    // The pointer refers into the vector passed in, so that vector must outlive it. A name that
    // isn't listed gives null.
    static const SerialPortInfo* Find(const std::vector<SerialPortInfo>& ports, const std::string& name) {
        auto it = std::find_if(ports.begin(), ports.end(), [&](const SerialPortInfo& p) { return p.name == name; });
        return it == ports.end() ? nullptr : &*it;
    }

    fs::path root;
    fs::path simDir;
};

TEST_F(PortDiscoveryTest, NoPortsGiveAnEmptyList) {
    EXPECT_TRUE(Enumerate().empty());
    // Missing folders count as empty ones and don't raise an error.
    EXPECT_TRUE(EnumerateSerialPortsDetailed((root / "missing").string(), (root / "missing").string()).empty());
}

TEST_F(PortDiscoveryTest, ListsDevicePortsWithUsbDescriptionsAndLeavesOutAbsentUarts) {
    const std::string usb = "pci0000:00/0000:00:14.0/usb1/1-1";
    AddUsbDevice(usb, "FTDI", "FT232R USB UART", "A10K1XYZ");
    // The USB texts lie above the tty's device: two levels up here, one for ttyACM0 below. The
    // lookup therefore has to climb the tree to find them.
    AddTty("ttyUSB0", usb + "/1-1:1.0/ttyUSB0/tty/ttyUSB0", usb + "/1-1:1.0/ttyUSB0");
    const std::string acm = "pci0000:00/0000:00:14.0/usb1/1-2";
    AddUsbDevice(acm, "Ulvanter", "J3 Adapter", "");
    AddTty("ttyACM0", acm + "/1-2:1.0/tty/ttyACM0", acm + "/1-2:1.0");
    // Type 0 marks a UART that is absent, so this port must not be listed.
    AddTty("ttyS0", "platform/serial8250/tty/ttyS0", "platform/serial8250", "0");
    AddTty("ttyS1", "pnp0/00:01/tty/ttyS1", "pnp0/00:01", "4");
    AddTty("ttyS2", "platform/serial8250.1/tty/ttyS2", "platform/serial8250.1", "99");  // a type not named
    fs::create_directories(root / "bus" / "pnp" / "drivers" / "serial");
    fs::create_directory_symlink(root / "bus" / "pnp" / "drivers" / "serial",
                                 root / "devices" / "pnp0/00:01" / "driver");
    // As newer kernels lay it out: the tty's device is the serial core's port, under its controller.
    AddTty("ttyS3", "pnp0/00:02/00:02:0/00:02:0.0/tty/ttyS3", "pnp0/00:02/00:02:0/00:02:0.0", "4");
    // Three drivers lie on the way up from ttyS3: port, ctrl and serial. The description must name
    // serial, so the search can't stop at the nearest driver link.
    for (const auto& [dir, drv] :
         {std::pair{"pnp0/00:02/00:02:0/00:02:0.0", "serial-base/drivers/port"},
          std::pair{"pnp0/00:02/00:02:0", "serial-base/drivers/ctrl"}, std::pair{"pnp0/00:02", "pnp/drivers/serial"}}) {
        fs::create_directories(root / "bus" / drv);
        fs::create_directory_symlink(root / "bus" / drv, root / "devices" / dir / "driver");
    }
    AddTty("tty0", "virtual/tty/tty0", "");  // a console: no device behind it
    AddTty("ptmx", "virtual/tty/ptmx", "");

    const std::vector<SerialPortInfo> ports = Enumerate();
    // The five are ttyUSB0, ttyACM0, ttyS1, ttyS2 and ttyS3. ttyS0 drops out by its type, tty0 and
    // ptmx because they have no device.
    ASSERT_EQ(ports.size(), 5u);
    const SerialPortInfo* ttyUsb = Find(ports, "/dev/ttyUSB0");
    const SerialPortInfo* ttyAcm = Find(ports, "/dev/ttyACM0");
    const SerialPortInfo* ttyS1 = Find(ports, "/dev/ttyS1");
    ASSERT_NE(ttyUsb, nullptr);
    ASSERT_NE(ttyAcm, nullptr);
    ASSERT_NE(ttyS1, nullptr);
    EXPECT_EQ(ttyUsb->description, "FTDI FT232R USB UART, serial number A10K1XYZ");
    EXPECT_EQ(ttyAcm->description, "Ulvanter J3 Adapter");
    // A built-in port says what it is, as the kernel names it (it said nothing).
    EXPECT_EQ(ttyS1->description, "Built-in serial port (16550A, driver serial)");
    ASSERT_NE(Find(ports, "/dev/ttyS2"), nullptr);
    EXPECT_EQ(Find(ports, "/dev/ttyS2")->description, "Built-in serial port");
    ASSERT_NE(Find(ports, "/dev/ttyS3"), nullptr);
    EXPECT_EQ(Find(ports, "/dev/ttyS3")->description, "Built-in serial port (16550A, driver serial)");
    EXPECT_TRUE(ttyUsb->usb);
    EXPECT_TRUE(ttyAcm->usb);
    EXPECT_FALSE(ttyS1->usb);
    EXPECT_EQ(Find(ports, "/dev/ttyS0"), nullptr);
}

TEST_F(PortDiscoveryTest, SimulatorPortsCountOnlyWhileTheirProcessLivesOnADevice) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit and not exit, so the child doesn't run the parent's exit handlers or flush its copy of
    // the buffered test output.
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);  // now a pid of no running process

    Advertise("live", "/dev/null", getpid());
    Advertise("dead", "/dev/zero", child);
    // This advert has a live process, so the regular file behind its path is the one reason to
    // leave it out.
    WriteFile(root / "regular", "x");
    Advertise("not-a-device", (root / "regular").string(), getpid());
    WriteFile(simDir / "garbled", "/dev/full\nnot a pid\n");

    const std::vector<SerialPortInfo> ports = Enumerate();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].name, "/dev/null");
    EXPECT_NE(ports[0].description.find(std::to_string(getpid())), std::string::npos) << ports[0].description;
}

// A simulator killed with SIGKILL leaves its advert behind, and its number can be given to
// another process; its pseudo-terminal's name can be another program's by then. Such an advert
// offers nothing and is removed; the live one stays.
TEST_F(PortDiscoveryTest, StaleAdvertsOfferNothingAndAreRemoved) {
    const pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const pid_t zombie = fork();
    ASSERT_GE(zombie, 0);
    if (zombie == 0) _exit(0);
    // Not reaped yet: the process is a zombie, which a signal of 0 still finds.
    std::string state;
    // Waits about a second at most for the child to exit. The state is the letter after the last
    // closing parenthesis, since the command name before it may itself hold spaces or parentheses:
    // "12 (a) b) Z 1" gives Z. An empty line gives an empty state and another try.
    for (int i = 0; i < 1000 && state != "Z"; ++i) {
        std::ifstream stat("/proc/" + std::to_string(zombie) + "/stat");
        std::string line;
        std::getline(stat, line);
        state = line.size() > line.rfind(')') + 2 ? line.substr(line.rfind(')') + 2, 1) : "";
        if (state != "Z") usleep(1000);
    }
    ASSERT_EQ(state, "Z");

    Advertise("live", "/dev/null", getpid());
    Advertise("dead", "/dev/zero", dead);
    Advertise("zombie", "/dev/zero", zombie);
    Advertise("reused", "/dev/full", getpid());
    // Written long before this process started: its number was another's then.
    const fs::path reused = simDir / "reused";
    // The process number is that of this running test, so the file's age is all that tells this
    // advert from the live one.
    fs::last_write_time(reused, fs::last_write_time(reused) - std::chrono::hours(24 * 365));

    const std::vector<SerialPortInfo> ports = Enumerate();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].name, "/dev/null");
    EXPECT_TRUE(fs::exists(simDir / "live"));
    EXPECT_FALSE(fs::exists(simDir / "dead"));
    EXPECT_FALSE(fs::exists(simDir / "zombie"));
    EXPECT_FALSE(fs::exists(reused));
    // Reaped only now, because the child has to remain a zombie while the ports are enumerated.
    waitpid(zombie, nullptr, 0);
}

TEST_F(PortDiscoveryTest, AdvertisementsInAFolderOthersCanWriteAreIgnored) {
    Advertise("live", "/dev/null", getpid());
    // The advert is the same as the live one in the tests above; opening the folder to everyone is
    // what makes it count for nothing.
    fs::permissions(simDir, fs::perms::all, fs::perm_options::replace);
    EXPECT_TRUE(Enumerate().empty());
}

TEST_F(PortDiscoveryTest, DefaultAdvertFolderFollowsTheRuntimeFolder) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied before setenv, which may invalidate the pointer that getenv returned. At the end the
    // variable is put back only if it was set before, so an unset one doesn't become an empty one.
    const std::string keep = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    EXPECT_EQ(GetSimulatorAdvertFolder(), root.string() + "/j3sim");
    unsetenv("XDG_RUNTIME_DIR");
    // Without a runtime folder the name carries the user's number, which keeps users apart in the
    // shared /tmp.
    EXPECT_EQ(GetSimulatorAdvertFolder(), "/tmp/j3sim-" + std::to_string(getuid()));
    if (saved) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

}  // namespace
