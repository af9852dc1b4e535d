#include "serial/OpenError.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "serial/TermiosLink.h"
#include "text/ErrorText.h"
#include "text/Format.h"

namespace {

// The group that may use the device, as the device node says; dialout on most systems.
std::string DeviceGroup(const std::string& port) {
    std::string path;
    struct stat st {};
    if (ResolvePortPath(port, path) != 0 || ::stat(path.c_str(), &st) != 0) return "dialout";
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->gr_name == nullptr || *found->gr_name == '\0')
        return "dialout";
    return found->gr_name;
}

}  // namespace

std::string DescribeOpenError(DWORD code, const std::string& port) {
    switch (code) {
        case EACCES:
        case EPERM: {
            const std::string group = DeviceGroup(port);
            return Format(
                "You are not permitted to use serial port \"%s\". Your user must be a member of the "
                "device's group \"%s\": run \"sudo usermod -aG %s $USER\", then log out and log in again.",
                port, group, group);
        }
        case EBUSY:
            return Format("Serial port \"%s\" is in use by another program. Close that program and try again.", port);
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return Format(
                "Serial port \"%s\" is not there. Check that the USB cable is plugged in, then choose "
                "the port again.",
                port);
        case ENOTTY:
            return Format("\"%s\" is not a serial port. Choose another port.", port);
        case ERROR_BAD_PORT_NAME:
            return Format("\"%s\" is not a serial port name. %s.", port, GetErrorText(code));
        case EINVAL:
            return Format(
                "\"%s\" is not a valid serial port name, or the port does not accept the line "
                "settings. Choose another port.",
                port);
        default:
            return Format("Unable to open serial port \"%s\". Error 0x%08X: %s", port, code, GetErrorText(code));
    }
}

std::string DescribePortHolder(const std::string& devicePath, const PortHolder& holder) {
    const std::string who = holder.program.empty()
                                ? Format("process %d", static_cast<int>(holder.pid))
                                : Format("%s (process %d)", holder.program, static_cast<int>(holder.pid));
    return Format("%s is in use by %s. Close that program and try again.", devicePath, who);
}
