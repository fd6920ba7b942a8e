#!/usr/bin/python3
"""SMTP servers for the alert-mail tests, on 127.0.0.1 and a free port.

    smtp_server.py MODE OUTDIR [--auth] [--starttls CERT KEY]

SMTP_TEST_HOST puts the aiosmtpd server on another loopback address (such as ::1).

Prints "PORT <n>" once it listens, then serves until it is killed. Every message received is
written to OUTDIR/msg-<n>.eml as the bytes of its content (after the server took the dots off).

Modes:
  aiosmtpd  a real server (optionally requiring AUTH LOGIN as alice/secret, and STARTTLS)
  split     our own server that sends every reply in small pieces, its EHLO/HELO reply multi-line
  close     answers the greeting, then closes the connection at the next command
  silent    accepts the connection and never answers
  reject    like split, but refuses the recipient with 421
  noquit    like split, but closes the connection at QUIT without its goodbye
"""
import os
import socket
import sys
import threading
import time


def free_port(host="127.0.0.1"):
    s = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET)
    s.bind((host, 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Store:
    def __init__(self, outdir):
        self.outdir = outdir
        self.lock = threading.Lock()

    def save(self, data):
        with self.lock:
            n = len([f for f in os.listdir(self.outdir) if f.startswith("msg-")]) + 1
            tmp = os.path.join(self.outdir, "tmp-%d" % n)
            with open(tmp, "wb") as f:
                f.write(data)
            os.rename(tmp, os.path.join(self.outdir, "msg-%d.eml" % n))


def run_aiosmtpd(store, auth, tls):
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import AuthResult, LoginPassword

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            store.save(envelope.original_content or envelope.content)
            return "250 OK"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == b"alice"
              and auth_data.password == b"secret")
        return AuthResult(success=ok)

    kwargs = {}
    if tls:
        import ssl
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(tls[0], tls[1])
        kwargs.update(tls_context=ctx, require_starttls=True)
    if auth:
        kwargs.update(authenticator=authenticator, auth_required=True, auth_require_tls=bool(tls))
    host = os.environ.get("SMTP_TEST_HOST", "127.0.0.1")
    port = free_port(host)
    controller = Controller(Handler(), hostname=host, port=port, **kwargs)
    controller.start()
    print("PORT %d" % port, flush=True)
    while True:
        time.sleep(3600)


def send_split(conn, text):
    data = text.encode()
    for i in range(0, len(data), 3):
        conn.sendall(data[i:i + 3])
        time.sleep(0.005)


def serve_own(conn, store, mode):
    f = conn.makefile("rb")
    if mode == "silent":
        time.sleep(3600)
        return
    send_split(conn, "220 test.local ESMTP ready\r\n")
    while True:
        line = f.readline()
        if not line:
            return
        cmd = line.decode(errors="replace").strip().upper()
        if mode == "close":
            conn.close()
            return
        if cmd.startswith("HELO") or cmd.startswith("EHLO"):
            send_split(conn, "250-test.local greets you\r\n250-SIZE 10000000\r\n250 8BITMIME\r\n")
        elif cmd == "AUTH LOGIN":
            send_split(conn, "334 VXNlcm5hbWU6\r\n")
            user = f.readline()
            send_split(conn, "334 UGFzc3dvcmQ6\r\n")
            password = f.readline()
            if user.strip() == b"YWxpY2U=" and password.strip() == b"c2VjcmV0":
                send_split(conn, "235 2.7.0 Authentication successful\r\n")
            else:
                send_split(conn, "535 5.7.8 Authentication failed\r\n")
        elif cmd.startswith("MAIL"):
            send_split(conn, "250 sender ok\r\n")
        elif cmd.startswith("RCPT"):
            if mode == "reject":
                send_split(conn, "421 service closing\r\n")
                conn.close()
                return
            send_split(conn, "250 recipient ok\r\n")
        elif cmd == "DATA":
            send_split(conn, "354 go ahead\r\n")
            body = b""
            while True:
                l = f.readline()
                if not l:
                    return
                if l == b".\r\n":
                    break
                if l.startswith(b"."):
                    l = l[1:]
                body += l
            store.save(body)
            send_split(conn, "250 queued\r\n")
        elif cmd == "QUIT":
            if mode != "noquit":
                send_split(conn, "221 bye\r\n")
            conn.close()
            return
        else:
            send_split(conn, "500 what\r\n")


def run_own(store, mode):
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    print("PORT %d" % srv.getsockname()[1], flush=True)
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve_own, args=(conn, store, mode), daemon=True).start()


def main():
    mode, outdir = sys.argv[1], sys.argv[2]
    args = sys.argv[3:]
    auth = "--auth" in args
    tls = None
    if "--starttls" in args:
        i = args.index("--starttls")
        tls = (args[i + 1], args[i + 2])
    store = Store(outdir)
    if mode == "aiosmtpd":
        run_aiosmtpd(store, auth, tls)
    else:
        run_own(store, mode)


if __name__ == "__main__":
    main()
