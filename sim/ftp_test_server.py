#!/ usr / bin / python3
"""A read-only anonymous FTP server on loopback for the tests and the benchmarks.

Serves --root on 127.0.0.1 at a free port and prints that port on its own line on standard
output once it listens. Every command line it receives is appended to --log, one per line, with
control characters written as escapes (\\r, \\n, \\xNN), so a test can see exactly what arrived.
A file named by --stall sends its first kilobyte and then nothing more: a stalled transfer.
A file named by --trickle sends one byte every 0.2 s: data that keeps moving but never ends in
any reasonable time.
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


class TricklingFile:
    """Hands out one byte at a time, each after a pause."""

    def __init__(self, f):
        self._f = f
        self.name = f.name
        self.closed = False

    def read(self, size=-1):
        time.sleep(0.2)
        return self._f.read(1)

    def close(self):
        self.closed = True
        self._f.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--stall", default="")
    parser.add_argument("--trickle", default="")
    args = parser.parse_args()

    log_lock = threading.Lock()

    def record(line):
        with log_lock, open(args.log, "a", encoding="utf-8") as log:
            log.write(escape(line) + "\n")

    class Fs(AbstractedFS):
        def open(self, filename, mode):
            f = super().open(filename, mode)
            if args.stall and os.path.basename(filename) == args.stall:
                return StallingFile(f)
            if args.trickle and os.path.basename(filename) == args.trickle:
                return TricklingFile(f)
            return f

    class Handler(FTPHandler):
#Plain reads through the file object, so a stalling file really stalls.
        use_sendfile = False

        def pre_process_command(self, line, cmd, arg):
            record(line)
            return super().pre_process_command(line, cmd, arg)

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
