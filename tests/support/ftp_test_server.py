#!/usr/bin/python3
"""An anonymous read-only FTP server on 127.0.0.1 for the download tests, with misbehaviours.

  --root DIR            the served folder (as pyftpdlib's -d)
  --listing FILE        every MLSD answers with the raw bytes of FILE instead of the folder's
  --retr-content FILE   every RETR sends FILE, whatever name was asked for
  --stall-after N       every RETR sends its first N bytes, then nothing more, keeping the
                        connection open
  --no-mlsd             answers MLSD as a server that does not know it (listings by LIST only)
Prints "port N" on stdout once it listens; logs commands on stderr.
"""
import argparse
import sys
import threading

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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--listing")
    parser.add_argument("--retr-content")
    parser.add_argument("--stall-after", type=int)
    parser.add_argument("--no-mlsd", action="store_true")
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

        def ftp_SIZE(self, path):
            if args.retr_content is None:
                return FTPHandler.ftp_SIZE(self, path)
            with open(args.retr_content, "rb") as f:
                self.respond("213 %d" % len(f.read()))

        def ftp_RETR(self, file):
            if args.retr_content is None and args.stall_after is None:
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
