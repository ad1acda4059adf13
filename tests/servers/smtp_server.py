#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Capturing SMTP submission server for the tests (Debian's python3-aiosmtpd).

  /usr/bin/python3 smtp_server.py --cert CHAIN.pem --key KEY.pem --users USERS --outdir DIR
                                  [--pipelining] [--recipient-limit N]

Listens on 127.0.0.1 only, on free ports the kernel picks, and prints
"READY <starttls-port> <implicit-tls-port>" once both listen.

* The STARTTLS port requires STARTTLS before AUTH and AUTH before MAIL.
* The implicit-TLS port requires AUTH before MAIL.
* AUTH PLAIN and LOGIN (built into aiosmtpd) and CRAM-MD5 (below).
* USERS holds one "user:password" per line; the password may contain spaces.
* A recipient whose local part begins with "unknown" is refused at RCPT with 550 5.1.1, as a
  server refuses a mailbox it does not have.
* --pipelining announces PIPELINING (RFC 2920) after TLS; --recipient-limit N answers the
  (N+1)th RCPT of a transaction and every later one 452 4.5.3, as Postfix does past its
  smtpd_recipient_limit.
* Every accepted message is written as DIR/NNNN.eml (the DATA bytes) and DIR/NNNN.json
  (envelope, authenticated user, TLS, port); each is renamed into place, the .json last, so
  a test waits for the .json.
"""
import argparse, asyncio, hashlib, hmac, json, logging, os, signal, ssl, sys, uuid

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, MISSING


class Capture:
    def __init__(self, users, outdir, pipelining=False, recipient_limit=0):
        self.users = users
        self.outdir = outdir
        self.count = 0
        self.pipelining = pipelining
        self.recipient_limit = recipient_limit

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        # aiosmtpd reads commands one after another whatever the client sends at once, so it
        # may announce PIPELINING; after TLS only, as the client takes only those.
        if self.pipelining and server.transport.get_extra_info("ssl_object") is not None:
            responses.insert(-1, "250-PIPELINING")
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.partition("@")[0].startswith("unknown"):
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        if self.recipient_limit and len(envelope.rcpt_tos) >= self.recipient_limit:
            return "452 4.5.3 Error: too many recipients"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    def check(self, user, password):
        want = self.users.get(user)
        return want is not None and hmac.compare_digest(want.encode(), password.encode())

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword):
            user = auth_data.login.decode("utf-8", "replace")
            if self.check(user, auth_data.password.decode("utf-8", "replace")):
                return AuthResult(success=True, auth_data=auth_data)
        return AuthResult(success=False, handled=False)

    # aiosmtpd names the mechanism after the method: auth_CRAM__MD5 is "CRAM-MD5".
    async def auth_CRAM__MD5(self, server, args):
        if len(args) > 1:
            await server.push("501 5.5.4 CRAM-MD5 takes no initial response")
            return AuthResult(success=False, handled=True)
        challenge = ("<%s@localhost>" % uuid.uuid4().hex).encode()
        answer = await server.challenge_auth(challenge)
        if answer is MISSING:
            return AuthResult(success=False, handled=True)
        user, _, digest = answer.decode("utf-8", "replace").rpartition(" ")
        password = self.users.get(user)
        if password is not None:
            want = hmac.new(password.encode(), challenge, hashlib.md5).hexdigest()
            if hmac.compare_digest(want, digest.lower()):
                return AuthResult(success=True, auth_data=LoginPassword(user.encode(), b""))
        return AuthResult(success=False, handled=False)

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.outdir, "%04d" % self.count)
        data = envelope.original_content or envelope.content
        if isinstance(data, str):
            data = data.encode("utf-8", "surrogateescape")
        login = session.auth_data
        meta = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "mail_options": envelope.mail_options,
            "auth_user": login.login.decode("utf-8", "replace") if isinstance(login, LoginPassword) else None,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "port": server.transport.get_extra_info("sockname")[1],
            "eml": base + ".eml",
        }
        for path, blob in ((base + ".eml", data), (base + ".json", json.dumps(meta).encode())):
            with open(path + ".part", "wb") as f:
                f.write(blob)
            os.rename(path + ".part", path)
        return "250 2.0.0 OK queued as %04d" % self.count


def read_users(path):
    users = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line:
                user, _, password = line.partition(":")
                users[user] = password
    return users


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--users", required=True)
    ap.add_argument("--outdir", required=True)
    ap.add_argument("--pipelining", action="store_true")
    ap.add_argument("--recipient-limit", type=int, default=0)
    a = ap.parse_args()
    # aiosmtpd warns on every AUTH about a deprecated attribute; keep errors only.
    logging.basicConfig(level=logging.ERROR, stream=sys.stderr)

    os.makedirs(a.outdir, exist_ok=True)
    capture = Capture(read_users(a.users), a.outdir, a.pipelining, a.recipient_limit)
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(a.cert, a.key)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def starttls_session():
        return SMTP(capture, hostname="localhost", tls_context=tls, require_starttls=True,
                    auth_required=True, auth_require_tls=True,
                    authenticator=capture.authenticate, loop=loop)

    def implicit_tls_session():
        # asyncio does the TLS here; aiosmtpd does not notice it, so it must not ask for it.
        return SMTP(capture, hostname="localhost", tls_context=None,
                    auth_required=True, auth_require_tls=False,
                    authenticator=capture.authenticate, loop=loop)

    servers = [
        loop.run_until_complete(loop.create_server(starttls_session, host="127.0.0.1", port=0)),
        loop.run_until_complete(loop.create_server(implicit_tls_session, host="127.0.0.1", port=0, ssl=tls)),
    ]
    ports = [s.sockets[0].getsockname()[1] for s in servers]

    stop = loop.create_future()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, lambda: stop.done() or stop.set_result(None))
    print("READY", *ports, flush=True)
    loop.run_until_complete(stop)
    for s in servers:
        s.close()
        loop.run_until_complete(s.wait_closed())
    loop.close()


if __name__ == "__main__":
    main()
