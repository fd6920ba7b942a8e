#!/usr/bin/python3
"""A small FTP server for the tests, on 127.0.0.1 and a free port.

Serves one folder to one user. With --cert and --key it offers explicit TLS ("AUTH TLS");
with --refuse-upload the user may list, change and create folders but not store files;
with --read-limit N uploads arrive at N bytes a second (a slow line, to stop a client halfway).
The port is written to --port-file (atomically) once the server listens.
"""
import argparse
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler, TLS_DTPHandler, TLS_FTPHandler


class DataHandler(TLS_DTPHandler):
    """Reads the client's TLS handshake on a data connection that waits for its command.

    Clients that start the handshake at once (libcurl does) would otherwise have the data
    connection closed under them."""

    def readable(self):
        if getattr(self, "_ssl_accepting", False):
            return True
        return super().readable()
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--refuse-upload", action="store_true")
    ap.add_argument("--read-limit", type=int, default=0)
    a = ap.parse_args()

    perm = "elrm" if a.refuse_upload else "elradfmw"
    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.root, perm=perm)

    if a.cert:
        handler = TLS_FTPHandler
        handler.certfile = a.cert
        handler.keyfile = a.key
        handler.dtp_handler = DataHandler
        handler.tls_control_required = False
        handler.tls_data_required = False
    else:
        handler = FTPHandler
        if a.read_limit:
            ThrottledDTPHandler.read_limit = a.read_limit
            handler.dtp_handler = ThrottledDTPHandler
    handler.authorizer = authorizer
    handler.banner = "test server ready"
    handler.auth_failed_timeout = 0.1

    server = FTPServer(("127.0.0.1", a.port), handler)
    port = server.socket.getsockname()[1]
    tmp = a.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, a.port_file)
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
