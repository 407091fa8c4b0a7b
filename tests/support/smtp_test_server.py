# A mail server for tests on 127.0.0.1 (Debian's python3-aiosmtpd): prints
# its port on the first line of standard output, then serves until it is
# ended. Each message it takes is written to the output folder as a text
# file of its own, the envelope and what Python's mail parser reads from it:
#
#   mail_from: <address>
#   rcpt_to: <address>          (one line per recipient)
#   login: <user name or nothing>
#   tls: yes|no
#   subject: <decoded subject>
#   --
#   <decoded body, LF line ends>
#
# Every byte a plain (not TLS) connection sends goes to <output>/wire.log, so
# a test can show that nothing secret crossed in clear.
import argparse
import asyncio
import email
import email.policy
import logging
import os
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

parser = argparse.ArgumentParser()
parser.add_argument("--output", required=True)
parser.add_argument("--mode", choices=["plain", "starttls", "smtps"], default="plain")
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--user")
parser.add_argument("--password")
args = parser.parse_args()

counter = 0


class Keeper:
    async def handle_DATA(self, server, session, envelope):
        global counter
        counter += 1
        mail = email.message_from_bytes(envelope.original_content or envelope.content,
                                        policy=email.policy.default)
        tls = server.transport.get_extra_info("ssl_object") is not None
        login = session.auth_data.decode() if isinstance(session.auth_data, bytes) else ""
        lines = ["mail_from: " + envelope.mail_from]
        lines += ["rcpt_to: " + to for to in envelope.rcpt_tos]
        lines += ["login: " + login, "tls: " + ("yes" if tls else "no"),
                  "subject: " + str(mail["subject"]), "--",
                  mail.get_content().replace("\r\n", "\n")]
        final = os.path.join(args.output, "mail-%d.txt" % counter)
        with open(final + ".part", "w", encoding="utf-8") as out:
            out.write("\n".join(lines))
        os.rename(final + ".part", final)
        return "250 OK"


def authenticate(server, session, envelope, mechanism, auth_data):
    if not isinstance(auth_data, LoginPassword):
        return AuthResult(success=False, handled=False)
    good = (args.user is not None and auth_data.login == args.user.encode()
            and auth_data.password == (args.password or "").encode())
    if not good:
        return AuthResult(success=False, handled=False)
    return AuthResult(success=True, auth_data=auth_data.login)


def tls_context():
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    return context


class WireLogged(SMTP):
    def data_received(self, data):
        if self.transport.get_extra_info("ssl_object") is None:
            with open(os.path.join(args.output, "wire.log"), "ab") as log:
                log.write(data)
        super().data_received(data)


# aiosmtpd warns of its own deprecated names on every login.
logging.getLogger("mail.log").setLevel(logging.ERROR)
loop = asyncio.new_event_loop()
asyncio.set_event_loop(loop)
options = dict(hostname="mail.test", loop=loop)
if args.user is not None:
    # aiosmtpd counts only STARTTLS as TLS; smtps is TLS from the first byte.
    options.update(authenticator=authenticate, auth_require_tls=args.mode != "smtps")
if args.mode == "starttls":
    options.update(tls_context=tls_context())
server = loop.run_until_complete(loop.create_server(
    lambda: WireLogged(Keeper(), **options), "127.0.0.1", 0,
    ssl=tls_context() if args.mode == "smtps" else None))
print(server.sockets[0].getsockname()[1], flush=True)
loop.run_forever()
