#!/usr/bin/python3
"""A read-only anonymous FTP server on loopback for the tests and the benchmarks.

Serves --root on 127.0.0.1 at a free port and prints that port on its own line on standard
output once it listens. Every command line it receives is appended to --log, one per line, with
control characters written as escapes (\\r, \\n, \\xNN), so a test can see exactly what arrived.
A file named by --stall sends its first kilobyte and then nothing more: a stalled transfer.
--behave NAME=MODE (repeatable) makes a file misbehave otherwise: "trickle" sends 2 bytes a
second for ever, "endless" sends zeros for ever as fast as it can, "cut" sends the first half and
ends the transfer with a success reply; none of them tells its size (SIZE is refused).
"endless-sized" is "endless" from a server that answers SIZE with the file's stored size.
"""
import argparse
import os
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer


def escape(line):
    out = []
    for ch in line:
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\n":
            out.append("\\n")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\x%02x" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


class StallingFile:
    """Hands out the first kilobyte, then blocks this connection's thread for good."""

    def __init__(self, f):
        self._f = f
        self._sent = False
        self.name = f.name
        self.closed = False

    def read(self, size=-1):
        if not self._sent:
            self._sent = True
            return self._f.read(1024)
        time.sleep(3600)
        return b""

    def close(self):
        self.closed = True
        self._f.close()


class TricklingFile(StallingFile):
    """Two bytes a second, for ever: never silent long enough to count as stalled."""

    def read(self, size=-1):
        time.sleep(1)
        return b"::"


class EndlessFile(StallingFile):
    """Zeros for ever, as fast as the connection takes them."""

    def read(self, size=-1):
        return b"\0" * 65536


class CutFile(StallingFile):
    """The first half of the file, then the end of it, as if the data connection closed early."""

    def __init__(self, f):
        super().__init__(f)
        data = f.read()
        self._rest = data[: len(data) // 2]

    def read(self, size=-1):
        chunk, self._rest = self._rest, b""
        return chunk


BEHAVIOURS = {
    "trickle": TricklingFile,
    "endless": EndlessFile,
    "endless-sized": EndlessFile,
    "cut": CutFile,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--stall", default="")
    parser.add_argument("--behave", action="append", default=[])
    args = parser.parse_args()
    behave = dict(b.split("=", 1) for b in args.behave)

    log_lock = threading.Lock()

    def record(line):
        with log_lock, open(args.log, "a", encoding="utf-8") as log:
            log.write(escape(line) + "\n")

    class Fs(AbstractedFS):
        def open(self, filename, mode):
            f = super().open(filename, mode)
            name = os.path.basename(filename)
            if args.stall and name == args.stall:
                return StallingFile(f)
            if name in behave:
                return BEHAVIOURS[behave[name]](f)
            return f

    class Handler(FTPHandler):
        # Plain reads through the file object, so a stalling file really stalls.
        use_sendfile = False

        def pre_process_command(self, line, cmd, arg):
            record(line)
            return super().pre_process_command(line, cmd, arg)

        def ftp_SIZE(self, path):
            # A misbehaving file has no size the client could check against.
            if behave.get(os.path.basename(path), "endless-sized") != "endless-sized":
                self.respond("502 SIZE not implemented.")
                return
            return super().ftp_SIZE(path)

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(args.root, perm="elr")
    Handler.authorizer = authorizer
    Handler.abstracted_fs = Fs
    Handler.passive_ports = None

    server = ThreadedFTPServer(("127.0.0.1", 0), Handler)
    print(server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
