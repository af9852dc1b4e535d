/*
 * Builds the list of serial ports by appending to one vector from two sources, first the tty class
 * in sysfs, then the files in which simulators advertise themselves. Each source passes over
 * entries that fail its checks, so an unreadable folder simply adds nothing and the other source
 * still counts. Sysfs entries need a device behind them, while an advertisement needs a private
 * folder, a live process and an existing character device. The list is a snapshot, so a port may
 * be gone by the time it is opened.
 */
#include "serial/PortDiscovery.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string ReadFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

// The USB device above a tty's device node is the first ancestor with a vendor id.
std::string UsbDescription(const fs::path& deviceLink, const fs::path& sysfsRoot) {
    // The link is resolved first because climbing by parent_path must follow the real device tree,
    // not the folder that holds the link.
    std::error_code ec;
    fs::path dir = fs::canonical(deviceLink, ec);
    if (ec) return {};
    const fs::path root = fs::canonical(sysfsRoot, ec);
    // If the root cannot be resolved it is empty, and the climb ends at "/" or after 16 levels
    // instead.
    for (int depth = 0; depth < 16 && !dir.empty() && dir != root && dir != dir.root_path(); ++depth) {
        if (fs::exists(dir / "idVendor", ec)) {
            const std::string manufacturer = ReadFirstLine(dir / "manufacturer");
            const std::string product = ReadFirstLine(dir / "product");
            const std::string serial = ReadFirstLine(dir / "serial");
            // Absent parts leave no stray separators: "Acme", "Bridge" and "42" give "Acme Bridge,
            // serial number 42", while "42" alone gives "Serial number 42".
            std::string text = manufacturer;
            if (!product.empty()) text += (text.empty() ? "" : " ") + product;
            if (!serial.empty()) text += (text.empty() ? "Serial number " : ", serial number ") + serial;
            return text;
        }
        dir = dir.parent_path();
    }
    return {};
}

// The 8250 driver registers ports whether or not a UART answers; those read type 0.
bool IsAbsentUart(const std::string& name, const fs::path& entry) {
    if (name.rfind("ttyS", 0) != 0) return false;
    std::ifstream in(entry / "type");
    long type = -1;
    // A missing or unreadable type does not prove the port absent, so it stays listed.
    if (!(in >> type)) return false;
    return type == 0;
}

void AddSysfsPorts(const std::string& sysfsRoot, std::vector<SerialPortInfo>& ports) {
    std::error_code ec;
    const fs::path classDir = fs::path(sysfsRoot) / "class" / "tty";
    for (fs::directory_iterator it(classDir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        const std::string name = entry.filename().string();
        // Kept apart from ec, which the loop condition tests: a failed check here must not end the
        // whole scan.
        std::error_code linkError;
        // Virtual terminals and pseudo-terminals have no device behind them.
        if (!fs::exists(entry / "device", linkError)) continue;
        if (IsAbsentUart(name, entry)) continue;
        ports.push_back({"/dev/" + name, UsbDescription(entry / "device", sysfsRoot)});
    }
}

bool IsAlive(long pid) {
    // kill treats zero and negative ids as process groups, and the upper bound keeps the cast to
    // pid_t from changing the value.
    if (pid <= 0 || pid > 0x3FFFFFFF) return false;
    // Signal 0 delivers nothing and only tests for existence; EPERM still means that the process
    // exists.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Only a folder that no one else can write to is trusted to name devices for us.
bool IsPrivateFolder(const std::string& dir) {
    struct stat st {};
    // lstat does not follow links, so a symlink to a folder is refused too.
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void AddSimulatorPorts(const std::string& dir, std::vector<SerialPortInfo>& ports) {
    if (!IsPrivateFolder(dir)) return;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        // A simulator writes its advertisement under a temporary name first.
        if (it->path().extension() == ".tmp") continue;
        std::ifstream in(it->path());
        std::string path, pidText;
        // The first line is the device path, the second the process id.
        if (!std::getline(in, path) || !std::getline(in, pidText)) continue;
        if (path.empty() || path.front() != '/') continue;
        char* endOfPid = nullptr;
        const long pid = std::strtol(pidText.c_str(), &endOfPid, 10);
        // The whole line must be a number: "123" passes, "123x" and an empty line do not.
        if (endOfPid == pidText.c_str() || *endOfPid != '\0' || !IsAlive(pid)) continue;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
        ports.push_back({path, "Simulated J3 (j3sim, process " + std::to_string(pid) + ")"});
    }
}

}  // namespace

std::string GetSimulatorAdvertFolder() {
    // An empty variable counts as unset.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/j3sim";
    return "/tmp/j3sim-" + std::to_string(::getuid());
}

std::vector<SerialPortInfo> EnumerateSerialPortsDetailed(const std::string& sysfsRoot, const std::string& simDir) {
    std::vector<SerialPortInfo> ports;
    AddSysfsPorts(sysfsRoot, ports);
    AddSimulatorPorts(simDir.empty() ? GetSimulatorAdvertFolder() : simDir, ports);
    return ports;
}

std::vector<std::string> EnumerateSerialPorts() {
    std::vector<std::string> names;
    for (SerialPortInfo& port : EnumerateSerialPortsDetailed()) names.push_back(std::move(port.name));
    return names;
}
