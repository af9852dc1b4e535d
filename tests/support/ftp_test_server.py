#!/usr/bin/python3
"""An anonymous read-only FTP server on 127.0.0.1 for the download tests, with misbehaviours.

  --root DIR            the served folder (as pyftpdlib's -d)
  --listing FILE        every MLSD answers with the raw bytes of FILE instead of the folder's
  --retr-content FILE   every RETR sends FILE, whatever name was asked for
  --stall-after N       every RETR sends its first N bytes, then nothing more, keeping the
                        connection open
  --no-mlsd             answers MLSD as a server that does not know it (listings by LIST only)
  --size-delta N        SIZE answers the file's true size plus N (N may be negative)
  --trickle RATE        every listing and RETR sends its data at RATE bytes per second
Prints "port N" on stdout once it listens; logs commands on stderr.
"""
import argparse
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer

stop = threading.Event()


class Stalling:
    """A producer that hands out its bytes once, then blocks this connection's thread."""

    def __init__(self, data):
        self.data = data

    def more(self):
        if self.data is not None:
            data, self.data = self.data, None
            return data
        stop.wait(600)
        return b""


class Trickling:
    """A producer that hands out the bytes of another (or of a bytes object) at a fixed rate."""

    def __init__(self, source, rate):
        self.source = source
        self.pending = b""
        self.rate = rate

    def _fill(self):
        if isinstance(self.source, bytes):
            self.pending, self.source = self.source, None
        elif self.source is not None:
            data = self.source.more()
            if not data:
                self.source = None
            elif isinstance(data, str):
                data = data.encode("utf-8", "surrogateescape")
            self.pending += data

    def more(self):
        piece = max(1, self.rate // 10)
        while len(self.pending) < piece and self.source is not None:
            self._fill()
        if not self.pending:
            return b""
        if stop.wait(len(self.pending[:piece]) / self.rate):
            return b""
        data, self.pending = self.pending[:piece], self.pending[piece:]
        return data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--listing")
    parser.add_argument("--retr-content")
    parser.add_argument("--stall-after", type=int)
    parser.add_argument("--no-mlsd", action="store_true")
    parser.add_argument("--size-delta", type=int)
    parser.add_argument("--trickle", type=int)
    args = parser.parse_args()

    class Handler(FTPHandler):
        def ftp_MLSD(self, path):
            if args.no_mlsd:
                self.respond("500 Command \"MLSD\" not understood.")
                return
            if not args.listing:
                return FTPHandler.ftp_MLSD(self, path)
            with open(args.listing, "rb") as f:
                listing = f.read()
            self.push_dtp_data(listing, isproducer=False, cmd="MLSD")
            return path

        def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
            if args.trickle:
                data, isproducer = Trickling(data, args.trickle), True
            return FTPHandler.push_dtp_data(self, data, isproducer=isproducer, file=file, cmd=cmd)

        def ftp_SIZE(self, path):
            if args.size_delta is not None:
                self.respond("213 %d" % (self.fs.getsize(path) + args.size_delta))
                return
            if args.retr_content is None:
                return FTPHandler.ftp_SIZE(self, path)
            with open(args.retr_content, "rb") as f:
                self.respond("213 %d" % len(f.read()))

        def ftp_RETR(self, file):
            if args.retr_content is None and args.stall_after is None and not args.trickle:
                return FTPHandler.ftp_RETR(self, file)
            source = args.retr_content or file
            try:
                with open(source, "rb") as f:
                    data = f.read()
            except OSError:
                self.respond("550 No such file or directory.")
                return
            if args.stall_after is not None:
                self.push_dtp_data(Stalling(data[: args.stall_after]), isproducer=True, file=None, cmd="RETR")
            else:
                self.push_dtp_data(data, isproducer=False, cmd="RETR")
            return file

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(args.root)
    Handler.authorizer = authorizer
    server = ThreadedFTPServer(("127.0.0.1", 0), Handler)
    print("port %d" % server.address[1], flush=True)
    try:
        server.serve_forever()
    finally:
        stop.set()


if __name__ == "__main__":
    sys.exit(main())
