/*
 * Turns the error code of a failed open into a sentence that tells the user what to do. The
 * two-argument DescribeOpenError reads the device node's owner, group and mode when access was
 * refused and passes them to the overload that picks the text. There, network names are matched
 * against the connection errors first, and DescribeRefusal chooses the advice for a refusal.
 * CheckPortDevice yields codes that the same texts cover.
 */
#include "serial/OpenError.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "serial/NetworkPortName.h"
#include "serial/TermiosLink.h"
#include "text/ErrorText.h"
#include "text/Format.h"

namespace {

// A user's or group's name (getpwuid_r, getgrgid_r); its number when the system has none.
template <class Entry, class Id, class Lookup>
std::string NameOf(Id id, Lookup lookup, char* Entry::*name) {
    // The lookup stores the strings in this buffer and points the entry at them, so the name must
    // be copied out before the buffer goes.
    std::vector<char> buffer(4096);
    Entry entry{};
    Entry* found = nullptr;
    // A failed lookup, a missing entry and an empty name all end in the number: an id 1234 without
    // a name is shown as "1234".
    if (lookup(id, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr || found->*name == nullptr ||
        *(found->*name) == '\0')
        return std::to_string(id);
    return found->*name;
}

// Octal masks for read and write together. Comparing the masked mode with the whole mask asks for
// both bits: 0640 & 060 is 040, which is not enough.
constexpr unsigned kGroupReadWrite = 060;
constexpr unsigned kOthersReadWrite = 006;

// The order of the tests decides the advice: unknown node, a group worth joining, a mode open to
// everyone, a private owner, and root for what is left. A node root:dialout with 0660 stops at the
// group, since 0660 & 060 is 060 and the group is not root's.
std::string DescribeRefusal(const std::string& port, const PortNodeAccess& node) {
    const std::string intro = Format("You are not permitted to use serial port \"%s\"", port);
    if (!node.known) {
        // Nothing to go by: most systems give serial ports to this group.
        return intro +
               ". Your user must be a member of the serial ports' group, usually \"dialout\": run \"sudo "
               "usermod -aG dialout $USER\", then log out and log in again.";
    }
    const std::string who = Format("%s:%s, mode %03o", node.owner, node.group, node.mode);
    // Only a group that may read and write the device is worth joining, and never root's.
    if ((node.mode & kGroupReadWrite) == kGroupReadWrite && node.gid != 0) {
        return intro + Format(
                           " (%s). Your user must be a member of the device's group \"%s\": run \"sudo usermod "
                           "-aG %s $USER\", then log out and log in again.",
                           who, node.group, node.group);
    }
    // A root:root node with mode 0666 comes here: the group test turns down gid 0, but the mode
    // already admits everyone, so the refusal has another cause.
    if ((node.mode & kOthersReadWrite) == kOthersReadWrite) {
        return intro + Format(
                           " although its mode lets every user open it (%s): a security policy of this system "
                           "refuses it. Ask your administrator.",
                           who);
    }
    // A terminal of another user with mode 0620 ends here: its group may only write (0620 & 060 is
    // 020) and others may do nothing.
    if (node.uid != 0) {
        return intro + Format(
                           ": it belongs to user \"%s\" alone (%s), for example another log-in's terminal or "
                           "simulated unit. Joining a group would not help: choose another port, or start the "
                           "program as that user.",
                           node.owner, who);
    }
    return intro + Format(
                       ": only root may open it (%s), so joining a group would not help. If the J3 is connected "
                       "there, ask your administrator for a udev rule that gives the device to group \"dialout\" "
                       "with mode 0660 (GROUP=\"dialout\", MODE=\"0660\"); otherwise the device is not meant "
                       "for users: choose another port.",
                       who);
}

}  // namespace

PortNodeAccess ReadPortNodeAccess(const std::string& port) {
    PortNodeAccess node;
    std::string path;
    struct stat st {};
    // On failure the node goes back as constructed, without known being set. stat follows symbolic
    // links, so the owner and mode are those of the device and not of a link to it.
    if (ResolvePortPath(port, path) != 0 || ::stat(path.c_str(), &st) != 0) return node;
    node.known = true;
    // Drops the file type and keeps the permission bits: a character device's 020660 becomes 0660.
    node.mode = static_cast<unsigned>(st.st_mode & 07777);
    node.uid = st.st_uid;
    node.gid = st.st_gid;
    node.owner = NameOf<passwd>(st.st_uid, getpwuid_r, &passwd::pw_name);
    node.group = NameOf<group>(st.st_gid, getgrgid_r, &group::gr_name);
    return node;
}

std::string DescribeOpenError(DWORD code, const std::string& port) {
    const bool refused = code == EACCES || code == EPERM;
    // The node is looked up only for the two codes whose text uses it; the others get an empty
    // one.
    return DescribeOpenError(code, port, refused ? ReadPortNodeAccess(port) : PortNodeAccess{});
}

std::string DescribeOpenError(DWORD code, const std::string& port, const PortNodeAccess& node) {
    // Only failures to reach the server are settled here. Other codes, a malformed name among
    // them, go on to the general switch.
    if (IsNetworkPortName(port)) {
        // A server that cannot be reached is a matter of the network, not of an adapter.
        switch (code) {
            case ECONNREFUSED:
            case ECONNRESET:
            case ETIMEDOUT:
            case EHOSTUNREACH:
            case EHOSTDOWN:
            case ENETUNREACH:
                return Format(
                    "The serial server \"%s\" cannot be reached: %s. Check that it is on and on the network and "
                    "that it serves RFC 2217 on that TCP port, or choose another port.",
                    port, GetErrorText(code));
            default:
                break;
        }
    }
    switch (code) {
        case EACCES:
        case EPERM:
            return DescribeRefusal(port, node);
        case EBUSY:
            return Format("Serial port \"%s\" is in use by another program. Close that program and try again.", port);
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return Format("%s is not there (unplugged?). Plug the adapter in again, or choose another port.", port);
        case ENOTTY:
            return Format("\"%s\" is not a serial port. Choose another port.", port);
        case ERROR_BAD_PORT_NAME:
            // For a malformed rfc2217 name this gives the parser's exact complaint. Its reasons
            // have no full stop, so the format adds one.
            return Format("\"%s\" is not a serial port name. %s.", port, DescribeBadPortName(port));
        case EINVAL:
            return Format(
                "\"%s\" is not a valid serial port name, or the port does not accept the line "
                "settings. Choose another port.",
                port);
        default:
            // Gives the code in hex beside its text, so an unforeseen error can still be
            // identified.
            return Format("Unable to open serial port \"%s\". Error 0x%08X: %s", port, code, GetErrorText(code));
    }
}

std::string DescribePortHolder(const std::string& devicePath, const PortHolder& holder) {
    // The process number is shown in both forms, since it is all there is to go by when the
    // program's name is empty.
    const std::string who = holder.program.empty()
                                ? Format("process %d", static_cast<int>(holder.pid))
                                : Format("%s (process %d)", holder.program, static_cast<int>(holder.pid));
    return Format("%s is in use by %s. Close that program and try again.", devicePath, who);
}

// Looks at the node without opening the device, so 0 means only that a character device is there,
// not that this user may open it or that it is free.
DWORD CheckPortDevice(const std::string& port) {
    std::string path;
    if (const DWORD bad = ResolvePortPath(port, path); bad != 0) return bad;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return static_cast<DWORD>(errno);
    // A folder or plain file gives ENOTTY, which DescribeOpenError words as "not a serial port".
    return S_ISCHR(st.st_mode) ? 0 : static_cast<DWORD>(ENOTTY);
}
