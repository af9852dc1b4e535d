#include "serial/PortDiscovery.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

// The USB device above a tty's device node is the first ancestor with a vendor id; false when
// the tty has none (a built-in UART).
bool UsbDescription(const fs::path& deviceLink, const fs::path& sysfsRoot, std::string& text) {
    text.clear();
    std::error_code ec;
    fs::path dir = fs::canonical(deviceLink, ec);
    if (ec) return false;
    const fs::path root = fs::canonical(sysfsRoot, ec);
    for (int depth = 0; depth < 16 && !dir.empty() && dir != root && dir != dir.root_path(); ++depth) {
        if (fs::exists(dir / "idVendor", ec)) {
            const std::string manufacturer = ReadFirstLine(dir / "manufacturer");
            const std::string product = ReadFirstLine(dir / "product");
            const std::string serial = ReadFirstLine(dir / "serial");
            text = manufacturer;
            if (!product.empty()) text += (text.empty() ? "" : " ") + product;
            if (!serial.empty()) text += (text.empty() ? "Serial number " : ", serial number ") + serial;
            if (text.empty()) text = "USB serial adapter";
            return true;
        }
        dir = dir.parent_path();
    }
    return false;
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

// A port with no USB device above it, as the kernel names it: the UART's type (PORT_* of the
// serial core) and the driver that registered it.
std::string UartDescription(const fs::path& entry) {
    static const std::pair<long, const char*> kTypes[] = {{1, "8250"},   {2, "16450"},   {3, "16550"}, {4, "16550A"},
                                                          {6, "16650"},  {7, "16650V2"}, {8, "16750"}, {10, "16C950"},
                                                          {11, "16654"}, {12, "16850"}};
    std::string text = "Built-in serial port";
    std::string details;
    long type = -1;
    if (std::ifstream in(entry / "type"); in >> type)
        for (const auto& [number, name] : kTypes)
            if (number == type) details = name;
    // Newer kernels put the serial core's own port and controller devices (bus serial-base,
    // drivers "port" and "ctrl") between the tty and the device its driver serves.
    std::error_code ec;
    fs::path device = fs::canonical(entry / "device", ec);
    fs::path driver;
    for (int depth = 0; !ec && depth < 4; ++depth, device = device.parent_path()) {
        driver = fs::read_symlink(device / "driver", ec);
        if (ec || driver.string().find("/serial-base/") == std::string::npos) break;
        driver.clear();
    }
    if (!ec && !driver.filename().empty())
        details += (details.empty() ? "driver " : ", driver ") + driver.filename().string();
    return details.empty() ? text : text + " (" + details + ")";
}

void AddSysfsPorts(const std::string& sysfsRoot, std::vector<SerialPortInfo>& ports) {
    std::error_code ec;
    const fs::path classDir = fs::path(sysfsRoot) / "class" / "tty";
    for (fs::directory_iterator it(classDir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        const std::string name = entry.filename().string();
        std::error_code linkError;
        // Virtual terminals and pseudo-terminals have no device behind them.
        if (!fs::exists(entry / "device", linkError)) continue;
        if (IsAbsentUart(name, entry)) continue;
        SerialPortInfo port{"/dev/" + name, {}};
        port.usb = UsbDescription(entry / "device", sysfsRoot, port.description);
        if (!port.usb) port.description = UartDescription(entry);
        ports.push_back(std::move(port));
    }
}

enum class Advertiser { Running, Gone, Unknown };

// Seconds since the epoch at which process `pid` started, from /proc; -1 when not known.
double ProcessStartTime(long pid, char& state) {
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(statFile, line)) return -1;
    // The command name is in parentheses and may hold blanks: the fields follow the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    fields >> state;
    // Fields 4 to 21 lie between the state (3) and the start time (22).
    for (int i = 4; i <= 21 && fields >> field;) ++i;
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return -1;
    std::ifstream procStat("/proc/stat");
    std::string key;
    long long bootTime = -1;
    while (procStat >> key) {
        if (key == "btime") {
            procStat >> bootTime;
            break;
        }
        std::getline(procStat, key);
    }
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (bootTime < 0 || hz <= 0) return -1;
    return static_cast<double>(bootTime) + static_cast<double>(ticks) / static_cast<double>(hz);
}

// Whether the process that wrote an advertisement still runs. A process that ended, is a
// zombie, or started after the file was written (its number was given out again) is gone.
Advertiser CheckAdvertiser(long pid, const struct stat& advert) {
    if (pid <= 0 || pid > 0x3FFFFFFF) return Advertiser::Gone;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return Advertiser::Gone;
    char state = '?';
    const double started = ProcessStartTime(pid, state);
    if (started < 0) return Advertiser::Unknown;  // no /proc: the process exists, trust it
    if (state == 'Z' || state == 'X') return Advertiser::Gone;
    // The start time has clock-tick resolution, the file time may be coarser: a second's slack.
    if (started > static_cast<double>(advert.st_mtim.tv_sec) + 1.0) return Advertiser::Gone;
    return Advertiser::Running;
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
        if (!std::getline(in, path) || !std::getline(in, pidText)) continue;
        if (path.empty() || path.front() != '/') continue;
        char* endOfPid = nullptr;
        const long pid = std::strtol(pidText.c_str(), &endOfPid, 10);
        if (endOfPid == pidText.c_str() || *endOfPid != '\0') continue;
        struct stat advert {};
        if (::stat(it->path().c_str(), &advert) != 0) continue;
        if (CheckAdvertiser(pid, advert) == Advertiser::Gone) {
            // A simulator that was killed leaves its file behind; the folder is ours, so the
            // stale file goes, and its pseudo-terminal (perhaps someone else's by now) is not offered.
            std::error_code removeError;
            fs::remove(it->path(), removeError);
            continue;
        }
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
