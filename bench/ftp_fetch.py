#!/usr/bin/python3
"""j3cli firmware fetch of a 50 MB firmware file from a local pyftpdlib against the curl command on
the same file and server, both followed by the same sync. Prints the times and the ratio (curl's
time over j3cli's) beside its goal; exits 1 below the goal.

  ftp_fetch.py J3CLI [--rounds N]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GOAL = 0.9
SIZE = 50 * 1000 * 1000
NAME = "j3f0_0300.bin"  # an FPGA image: the kind of file that is taken as it arrives


def timed(commands, env):
    start = time.monotonic()
    for command in commands:
        subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("j3cli")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    if not shutil.which("curl"):
        print("ftp_fetch: the curl command is missing (apt-get install curl)")
        return 1
    root = tempfile.mkdtemp(prefix="j3-bench-ftp-")
    server = None
    try:
        served = os.path.join(root, "served", "J3", "firmware")
        os.makedirs(served)
        with open(os.path.join(served, NAME), "wb") as f:
            f.write(os.urandom(SIZE))
        env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=os.path.join(root, ".config"),
                   XDG_DATA_HOME=os.path.join(root, ".local/share"))
        server = subprocess.Popen(["/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", "0", "-d",
                                   os.path.join(root, "served")], stderr=subprocess.PIPE, text=True)
        port = None
        for line in server.stderr:
            m = re.search(r"starting FTP server on 127\.0\.0\.1:(\d+)", line)
            if m:
                port = m.group(1)
                break
        if not port:
            print("ftp_fetch: pyftpdlib did not start (apt-get install python3-pyftpdlib)")
            return 1
        # The server's log is not read any more: it goes nowhere rather than filling a pipe.
        subprocess.Popen(["cat"], stdin=server.stderr, stdout=subprocess.DEVNULL)
        url = "ftp://127.0.0.1:%s/" % port
        ours, theirs = [], []
        for round_ in range(args.rounds):
            folder = os.path.join(root, "fw%d" % round_)
            os.makedirs(folder)
            target = os.path.join(folder, NAME)
            ours.append(timed([[args.j3cli, "firmware", "fetch", "--folder", folder, "--server", url],
                               ["sync", target]], env))
            if os.path.getsize(target) != SIZE:
                print("ftp_fetch: j3cli's copy has %d bytes, not %d" % (os.path.getsize(target), SIZE))
                return 1
            os.remove(target)
            theirs.append(timed([["curl", "-s", "-S", "-o", target, url + "J3/firmware/" + NAME],
                                 ["sync", target]], env))
            shutil.rmtree(folder)
        ours_s, theirs_s = statistics.median(ours), statistics.median(theirs)
        ratio = theirs_s / ours_s
        print("ftp fetch of %d MB (median of %d): j3cli %.3f s, curl %.3f s, ratio %.2f (goal >= %.1f)%s" %
              (SIZE // 1000000, args.rounds, ours_s, theirs_s, ratio, GOAL, "" if ratio >= GOAL else "  MISSED"))
        return 0 if ratio >= GOAL else 1
    finally:
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
