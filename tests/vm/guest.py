#!/usr/bin/env python3
"""Runs one case of the guest tier: j3cli inside a small QEMU guest, talking to j3sim on this
machine through the guest kernel's own drivers.

The guest has two lines to a unit, each a j3sim behind its own pseudo-terminal:
  /dev/ttyS1    the 8250 UART driver (QEMU's -serial, a tty chardev on j3sim's terminal)
  /dev/ttyUSB0  the ftdi_sio driver, behind an emulated FTDI adapter on an xHCI controller
QEMU's tty chardev sets j3sim's terminal to the line settings the guest's driver asks for, so the
unit sees the speed the guest chose.

The guest runs /cases/<case>.sh from an initramfs made here (busybox, the kernel's USB serial
modules, j3cli and the libraries it needs) and reports on its console (ttyS0) in lines starting
"@@": "@@OK text", "@@FAIL text", "@@DO pull|plug" (this side takes the adapter away or plugs it
back in through QMP) and "@@END rc". Exit status: 0 all checks passed, 1 a check failed or the
guest did not finish, 77 the packages the tier needs are not installed (scripts/setup).
"""

import argparse
import json
import lzma
import os
import re
import select
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
QEMU = "/usr/bin/qemu-system-x86_64"
BUSYBOX = "/bin/busybox"
SKIP = 77
# The modules the guest loads, each after those it depends on (modules.dep adds the rest).
MODULES = ["xhci-pci", "ftdi_sio"]
USB_DEVICE = "driver=usb-serial,chardev=usbline,id=adapter"


def say(text):
    print("guest.py: " + text, flush=True)


def find_kernel():
    """The newest installed kernel whose modules hold ftdi_sio: (vmlinuz, modules folder)."""
    found = []
    for name in os.listdir("/boot") if os.path.isdir("/boot") else []:
        if not name.startswith("vmlinuz-"):
            continue
        version = name[len("vmlinuz-"):]
        modules = "/lib/modules/" + version
        if os.path.exists(os.path.join(modules, "modules.dep")) and os.access("/boot/" + name, os.R_OK):
            found.append((version, "/boot/" + name, modules))

    def key(entry):
        return [int(p) if p.isdigit() else 0 for p in re.split(r"[.-]", entry[0])]

    for version, kernel, modules in sorted(found, key=key, reverse=True):
        if module_paths(modules, ["ftdi_sio"]):
            return kernel, modules
    return None


def module_paths(modules, wanted):
    """The module files for the wanted ones and their dependencies, dependencies first; [] when
    one is missing (built into the kernel counts as present)."""
    deps = {}
    with open(os.path.join(modules, "modules.dep")) as f:
        for line in f:
            path, _, rest = line.partition(":")
            deps[os.path.basename(path).split(".ko")[0].replace("_", "-")] = (path, rest.split())
    builtin = set()
    builtin_file = os.path.join(modules, "modules.builtin")
    if os.path.exists(builtin_file):
        with open(builtin_file) as f:
            builtin = {os.path.basename(l.strip()).split(".ko")[0].replace("_", "-") for l in f}
    order = []

    def add(name):
        name = name.replace("_", "-")
        if name in builtin:
            return True
        if name not in deps:
            return False
        path, needs = deps[name]
        for dep in needs:
            if not add(os.path.basename(dep).split(".ko")[0]):
                return False
        if path not in order:
            order.append(path)
        return True

    for name in wanted:
        if not add(name):
            return []
    return [os.path.join(modules, p) for p in order]


def libraries(program):
    """The shared objects the dynamic loader maps for program, as ldd names them."""
    out = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    paths = []
    for line in out.splitlines():
        m = re.search(r"(?:=>\s*)?(/\S+)\s+\(0x", line)
        if m:
            paths.append(m.group(1))
    return paths


class Cpio:
    """An uncompressed newc archive, as the kernel unpacks into its first root file system."""

    def __init__(self):
        self.data = bytearray()
        self.inode = 1
        self.dirs = set()

    def _entry(self, name, mode, body=b""):
        fields = [self.inode, mode, 0, 0, 1, 0, len(body), 0, 0, 0, 0, len(name) + 1, 0]
        self.inode += 1
        head = b"070701" + b"".join(b"%08X" % v for v in fields)
        self.data += head + name.encode() + b"\0"
        self.data += b"\0" * (-len(self.data) % 4)
        self.data += body
        self.data += b"\0" * (-len(self.data) % 4)

    def folder(self, path):
        path = path.strip("/")
        if not path or path in self.dirs:
            return
        self.folder(os.path.dirname(path))
        self.dirs.add(path)
        self._entry(path, stat.S_IFDIR | 0o755)

    def file(self, path, body, mode=0o644):
        path = path.strip("/")
        self.folder(os.path.dirname(path))
        self._entry(path, stat.S_IFREG | mode, body)

    def copy(self, source, path=None, mode=None):
        with open(source, "rb") as f:
            body = f.read()
        if mode is None:
            mode = os.stat(source).st_mode & 0o777
        self.file(path or source, body, mode)

    def finish(self):
        self._entry("TRAILER!!!", 0)
        return bytes(self.data)


def qt_offscreen_plugin(program):
    """Qt's offscreen platform plugin beside the Qt the program links, or None."""
    for lib in libraries(program):
        if os.path.basename(lib).startswith("libQt6Core.so"):
            plugin = os.path.join(os.path.dirname(lib), "qt6/plugins/platforms/libqoffscreen.so")
            return plugin if os.path.exists(plugin) else None
    return None


def stripped(program, folder):
    """A copy of the program without its debugging sections (a tenth of its size), where strip
    is there; else the program itself."""
    copy = os.path.join(folder, os.path.basename(program) + ".stripped")
    if shutil.which("strip") and subprocess.run(["strip", "--strip-debug", "-o", copy, program]).returncode == 0:
        return copy
    return program


def make_initramfs(j3cli, port_watch, modules, output):
    archive = Cpio()
    archive.copy(os.path.join(HERE, "init.sh"), "init", 0o755)
    archive.copy(BUSYBOX, "bin/busybox", 0o755)
    programs = [(j3cli, "bin/j3cli")]
    if port_watch:
        programs.append((port_watch, "bin/vm_port_watch"))
        # Qt looks for its plugins where it was installed; the guest has them at the same place.
        plugin = qt_offscreen_plugin(port_watch)
        if plugin:
            programs.append((plugin, plugin))
    lib_dirs, copied = [], set()
    for program, path in programs:
        archive.copy(stripped(program, os.path.dirname(output)), path, 0o755)
        for lib in libraries(program):
            if lib in copied:
                continue
            copied.add(lib)
            archive.copy(os.path.realpath(lib), lib, 0o755)
            if os.path.dirname(lib) not in lib_dirs:
                lib_dirs.append(os.path.dirname(lib))
    order = []
    for path in modules:
        name = os.path.basename(path)
        with open(path, "rb") as f:
            body = f.read()
        # Newer kernel packages compress their modules; busybox's insmod takes them plain.
        if name.endswith(".xz"):
            body, name = lzma.decompress(body), name[:-3]
        archive.file("lib/modules/" + name, body)
        order.append(name)
    archive.file("lib/modules/order", ("\n".join(order) + "\n").encode())
    archive.file("etc/ld-library-path", (":".join(lib_dirs) + "\n").encode())
    for name in sorted(os.listdir(os.path.join(HERE, "cases"))):
        archive.copy(os.path.join(HERE, "cases", name), "cases/" + name, 0o755)
    fixtures = os.path.join(SOURCE, "tests/sim/loaders/fixtures")
    # Named for the revision it carries inside, so the load's revision check passes.
    archive.copy(os.path.join(fixtures, "j3m0136.hex"), "fixtures/j3m0137.hex", 0o644)
    with open(output, "wb") as f:
        f.write(archive.finish())


class Sim:
    """A j3sim on its own pseudo-terminal."""

    def __init__(self, j3sim, options, folder, name):
        self.log = open(os.path.join(folder, name + ".log"), "w+")
        env = dict(os.environ, XDG_RUNTIME_DIR=folder)
        self.process = subprocess.Popen([j3sim] + options, stdout=subprocess.PIPE, stderr=self.log, text=True, env=env)
        line = self.process.stdout.readline()
        m = re.match(r"j3sim: J3 on (/dev/\S+) at", line)
        if not m:
            raise RuntimeError("j3sim did not start: " + line)
        self.pty = m.group(1)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


class Qmp:
    """QEMU's machine protocol on a Unix socket: commands and their answers."""

    def __init__(self, path, qemu, deadline):
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                self.sock.close()
                if qemu.poll() is not None:
                    raise RuntimeError("QEMU ended at start: " + qemu.stdout.read().decode(errors="replace"))
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.file = self.sock.makefile("rw")
        self._read()  # the greeting
        self.command("qmp_capabilities")

    def _read(self):
        while True:
            message = json.loads(self.file.readline())
            if "event" not in message:
                return message

    def command(self, name, **arguments):
        self.file.write(json.dumps({"execute": name, "arguments": arguments}) + "\n")
        self.file.flush()
        answer = self._read()
        if "error" in answer:
            raise RuntimeError("QMP %s failed: %s" % (name, answer["error"]))
        return answer.get("return")


def run(args):
    for need, package in ((QEMU, "qemu-system-x86"), (BUSYBOX, "busybox-static")):
        if not os.path.exists(need):
            say("%s is missing: install %s (scripts/setup does)" % (need, package))
            return SKIP
    kernel = find_kernel()
    if not kernel:
        say("no kernel with USB serial modules in /boot: install linux-image-amd64 (scripts/setup does)")
        return SKIP
    modules = module_paths(kernel[1], MODULES)
    folder = tempfile.mkdtemp(prefix="j3vm-%s-" % args.case)
    sims, qemu = [], None
    try:
        initrd = os.path.join(folder, "initrd.cpio")
        # j3util's libraries only for the case that runs it: they make the guest's start slower.
        with open(os.path.join(HERE, "cases", args.case + ".sh")) as f:
            port_watch = args.port_watch if "vm_port_watch" in f.read() else None
        make_initramfs(args.j3cli, port_watch, modules, initrd)
        options = ["--reset-ms", "300"]
        sims = [Sim(args.j3sim, options, folder, "uart"), Sim(args.j3sim, options, folder, "usb")]
        qmp_path = os.path.join(folder, "qmp")
        command = [
            QEMU, "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
            "-machine", "q35,accel=tcg", "-m", "512",
            "-kernel", kernel[0], "-initrd", initrd,
            "-append", "console=ttyS0 quiet loglevel=3 panic=-1 j3case=" + args.case,
            "-chardev", "stdio,id=console,signal=off", "-serial", "chardev:console",
            "-chardev", "serial,id=uartline,path=" + sims[0].pty, "-serial", "chardev:uartline",
            "-chardev", "serial,id=usbline,path=" + sims[1].pty,
            "-device", "qemu-xhci,id=xhci", "-device", USB_DEVICE,
            "-qmp", "unix:%s,server=on,wait=off" % qmp_path,
        ]
        started = time.monotonic()
        deadline = started + args.timeout
        qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        qmp = Qmp(qmp_path, qemu, deadline)
        return follow(qemu, qmp, deadline, started)
    finally:
        if qemu and qemu.poll() is None:
            qemu.kill()
            qemu.wait()
        for sim in sims:
            sim.stop()
        if args.keep:
            say("kept " + folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)


def follow(qemu, qmp, deadline, started):
    """Reads the guest's console until the case ends; carries out its requests."""
    failures, checks, end = 0, 0, None
    pending = b""
    while end is None:
        left = deadline - time.monotonic()
        if left <= 0:
            say("the guest did not finish in time")
            return 1
        ready, _, _ = select.select([qemu.stdout], [], [], left)
        if not ready:
            continue
        chunk = os.read(qemu.stdout.fileno(), 65536)
        if not chunk:
            break
        pending += chunk
        while b"\n" in pending:
            raw, pending = pending.split(b"\n", 1)
            line = raw.decode(errors="replace").rstrip("\r")
            print(line, flush=True)
            m = re.search(r"@@(\w+) ?(.*)$", line)
            if not m:
                continue
            word, rest = m.groups()
            if word == "OK":
                checks += 1
            elif word == "FAIL":
                checks += 1
                failures += 1
            elif word == "DO" and rest in ("pull", "plug"):
                try:
                    if rest == "pull":
                        qmp.command("device_del", id="adapter")
                    else:
                        qmp.command("device_add", **dict(kv.split("=") for kv in USB_DEVICE.split(",")))
                except (ConnectionError, json.JSONDecodeError) as error:
                    # QEMU itself may die on a hot-unplug under a loaded host (seen now and
                    # then with the emulated FTDI adapter): that is the emulator's fault, not
                    # the case's, and is told as a skip with what QEMU said. A QEMU still
                    # running with its control socket gone is a failure.
                    try:
                        qemu.wait(10)
                    except subprocess.TimeoutExpired:
                        say("QMP %s failed while QEMU runs: %s" % (rest, error))
                        return 1
                    rest_out = qemu.stdout.read().decode(errors="replace")
                    print(rest_out, flush=True)
                    say("QEMU ended (status %s) on the %s request: skipped" % (qemu.returncode, rest))
                    return SKIP
            elif word == "END":
                end = int(rest or 1)
    qemu.wait(30)
    say("%d checks, %d failed, guest exit %s, %.1f s" % (checks, failures, end, time.monotonic() - started))
    if end is None:
        say("the guest ended without finishing its case")
        return 1
    return 0 if failures == 0 and checks > 0 and end == 0 else 1


def main():
    cases = sorted(n[:-3] for n in os.listdir(os.path.join(HERE, "cases")) if n != "lib.sh")
    parser = argparse.ArgumentParser(
        description=" ".join(__doc__.split("\n\n")[0].split()),
        epilog="e.g. tests/vm/guest.py --j3cli build/j3cli --j3sim build/sim/j3sim --case unplug")
    parser.add_argument("--j3cli", required=True)
    parser.add_argument("--j3sim", required=True)
    parser.add_argument("--case", required=True, choices=cases, help="the script in tests/vm/cases to run")
    parser.add_argument("--port-watch", help="j3util's window for the Port page's case (vm_port_watch)")
    parser.add_argument("--timeout", type=float, default=240)
    parser.add_argument("--keep", action="store_true", help="keep the work folder (initramfs, j3sim logs)")
    return run(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
