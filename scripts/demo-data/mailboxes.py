#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The demo mailboxes of scripts/demo.

  mailboxes.py users USERS_OUT
      writes the demo users as "name:password" lines, for scripts/testenv
  mailboxes.py fill MAIL_ROOT IMAPS_PORT SMTP_PORT ACCOUNTS_OUT
      fills Maildir folders under MAIL_ROOT/<address>/Maildir (plain and HTML messages,
      subjects in several charsets, attachments, read and unread ones, spam folders; recent
      dates in several zones) and writes the accounts with their passwords, for
      corvantis-demo --accounts
"""
import json
import os
import sys
import time
from datetime import datetime, timedelta, timezone
from email.header import Header
from email.mime.application import MIMEApplication
from email.mime.image import MIMEImage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.utils import format_datetime, formataddr, make_msgid

now = datetime.now(timezone.utc).replace(second=0, microsecond=0)

LISBON = timezone(timedelta(hours=0))
PARIS = timezone(timedelta(hours=1))
TOKYO = timezone(timedelta(hours=9))
MOSCOW = timezone(timedelta(hours=3))
NEW_YORK = timezone(timedelta(hours=-5))
ATHENS = timezone(timedelta(hours=2))

PDF = (b"%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Count 0"
       b"/Kids[]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n")
PNG = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                    "0000000d4944415478da63f8cfc0f01f0005000201a5f9f5d00000000049454e44ae426082")


def addr(name, address, charset="utf-8"):
    return formataddr((str(Header(name, charset)), address)) if name else address


def text(body, charset="utf-8", subtype="plain"):
    return MIMEText(body, subtype, charset)


def html_page(title, paragraphs):
    items = "".join(f"<p>{p}</p>" for p in paragraphs)
    return (f"<!DOCTYPE html><html><head><style>body{{font-family:sans-serif}}</style>"
            f"<title>{title}</title></head><body><h1>{title}</h1>{items}"
            f"<p style='color:#888'>You receive this because you subscribed. "
            f"<a href='https://example.test/unsubscribe'>Unsubscribe</a> &middot; &copy; 2026</p>"
            f"</body></html>")


def message(to, sender, subject, part, hours_ago, zone, subject_charset="utf-8", extra=None):
    msg = part
    msg["From"] = sender
    msg["To"] = to
    msg["Subject"] = Header(subject, subject_charset) if subject_charset != "ascii" else subject
    msg["Date"] = format_datetime((now - timedelta(hours=hours_ago)).astimezone(zone))
    msg["Message-ID"] = make_msgid(domain="demo.corvantis.test")
    for key, value in (extra or {}).items():
        msg[key] = value
    return msg, hours_ago


def with_attachment(body, attachment):
    outer = MIMEMultipart("mixed")
    outer.attach(body)
    outer.attach(attachment)
    return outer


def alternative(plain, html):
    outer = MIMEMultipart("alternative")
    outer.attach(text(plain))
    outer.attach(text(html, subtype="html"))
    return outer


def attachment(part, filename):
    part.add_header("Content-Disposition", "attachment", filename=filename)
    return part


ANA = "ana.ribeiro@corvantis.test"
MARC = "marc.dubois@corvantis.test"
LENA = "lena.schmidt@corvantis.test"

MAILBOXES = {
    ANA: {
        "password": "demo ana 2026",
        "INBOX": [
            (message(ANA, addr("Beatriz Costa", "beatriz@exemplo.test"),
                     "Reunião de quinta-feira — pauta",
                     text("Olá Ana,\n\nSegue a pauta para quinta-feira:\n"
                          "  1. Orçamento do 1.º trimestre\n  2. Contratações\n\nAté lá,\nBeatriz\n"),
                     2, LISBON), False),
            (message(ANA, addr("Northwind News", "digest@northwind.test"),
                     "Your weekly digest: 5 stories you missed",
                     text(html_page("This week at Northwind",
                                    ["Rust &amp; C++ interop lands in the build farm.",
                                     "Q4 results: revenue up 12&nbsp;% &mdash; read more.",
                                     "Office move: Lisbon team joins the 5<sup>th</sup> floor."]),
                          subtype="html"),
                     5, NEW_YORK), True),
            (message(ANA, addr("João Almeida", "joao@exemplo.test", "iso-8859-1"),
                     "Café e pão de queijo amanhã?",
                     text("Ana, vamos tomar um café amanhã às 10h?\n\nAbraço,\nJoão\n",
                          "iso-8859-1"),
                     7, LISBON, "iso-8859-1"), False),
            (message(ANA, addr("Accounts Payable", "billing@fornecedor.test"),
                     "Invoice INV-2026-1187 (due 31 Dec)",
                     with_attachment(text("Dear customer,\n\nPlease find attached invoice "
                                          "INV-2026-1187 for December.\n\nKind regards,\nBilling\n"),
                                     attachment(MIMEApplication(PDF, "pdf"), "INV-2026-1187.pdf")),
                     26, PARIS, "ascii"), True),
            (message(ANA, addr("田中 太郎", "tanaka@example.jp.test", "iso-2022-jp"),
                     "会議の議事録について",
                     text("リベイロ様\n\n先日の会議の議事録をお送りします。\nご確認ください。\n\n田中\n",
                          "iso-2022-jp"),
                     30, TOKYO, "iso-2022-jp"), False),
            (message(ANA, addr("SkyLine Air", "no-reply@skyline.test"),
                     "Flight confirmation: LIS → BER, 8 January",
                     alternative("Booking ABC123\nLisbon (LIS) → Berlin (BER)\n8 Jan 2027, 07:25\n",
                                 html_page("Your flight is confirmed",
                                           ["Booking <b>ABC123</b>",
                                            "Lisbon (LIS) &rarr; Berlin (BER), 8 Jan 2027, 07:25"])),
                     50, LISBON), True),
        ],
        "Junk": [
            (message(ANA, addr("Prize Center", "winner@lottery.test"),
                     "You have WON a prize!!! Claim now",
                     text("Congratulations!!! Click here to claim your prize.\n"),
                     3, NEW_YORK, "ascii"), False),
        ],
    },
    MARC: {
        "password": "demo marc 2026",
        "INBOX": [
            (message(MARC, addr("Sophie Martin", "sophie@exemple.test", "windows-1252"),
                     "Réunion budgétaire — ordre du jour",
                     text("Bonjour Marc,\n\nVoici l'ordre du jour de la réunion budgétaire :\n"
                          "« prévisions 2027 », « dépenses » et « coûts ».\n\nCordialement,\nSophie\n",
                          "windows-1252"),
                     1, PARIS, "windows-1252"), False),
            (message(MARC, addr("Иван Петров", "ivan@primer.test", "koi8-r"),
                     "Отчёт за ноябрь",
                     text("Марк, добрый день!\n\nОтчёт за ноябрь во вложении.\n\nИван\n", "koi8-r"),
                     9, MOSCOW, "koi8-r"), True),
            (message(MARC, addr("Team Corvantis", "team@corvantis.test"),
                     "🎉 Congratulations on the launch!",
                     text("Marc,\n\nThe release is out. Thank you for the late nights! 🚀\n"),
                     20, PARIS), False),
            (message(MARC, addr("Legal", "legal@partner.test"),
                     "Re: Contract draft v3",
                     text("Hi Marc,\n\n> Could you check clause 7?\n\nDone, see my comments.\n"),
                     28, NEW_YORK, "ascii", {"In-Reply-To": "<draft-v3@partner.test>"}), True),
            (message(MARC, addr("Claire Leroy", "claire@exemple.test"),
                     "Photos from the offsite",
                     with_attachment(text("Here are a few pictures from the offsite.\n"),
                                     attachment(MIMEImage(PNG, "png"), "team.png")),
                     74, PARIS, "ascii"), True),
        ],
    },
    LENA: {
        "password": "demo lena 2026",
        "INBOX": [
            (message(LENA, addr("Jörg Müller", "joerg@beispiel.test", "iso-8859-15"),
                     "Grüße aus München - Angebot für 1.200 €",
                     text("Hallo Lena,\n\nanbei das Angebot über 1.200 € (zzgl. MwSt.).\n\n"
                          "Viele Grüße\nJörg\n", "iso-8859-15"),
                     4, PARIS, "iso-8859-15"), False),
            (message(LENA, addr("Ελένη Παπαδοπούλου", "eleni@paradeigma.test", "iso-8859-7"),
                     "Καλημέρα: πρόσκληση για το συνέδριο",
                     text("Καλημέρα Λένα,\n\nΣας προσκαλούμε στο συνέδριο της Αθήνας.\n\nΕλένη\n",
                          "iso-8859-7"),
                     12, ATHENS, "iso-8859-7"), True),
            (message(LENA, addr("Build Bot", "ci@builds.test"),
                     "[corvantis/engine] Build failed on main (#4812)",
                     text(html_page("Build #4812 failed",
                                    ["<code>test_check_run</code> failed on <b>main</b>.",
                                     "Triggered by commit <tt>3f9c2e1</tt>."]), subtype="html"),
                     0.5, NEW_YORK, "ascii"), False),
            (message(LENA, addr("Tom Becker", "tom@beispiel.test"), "Lunch on Friday?",
                     text("Lena, lunch on Friday at 12:30? The new place near the station.\n"),
                     48, PARIS, "ascii"), True),
        ],
        "Spam": [
            (message(LENA, addr("Luxury Deals", "deals@cheap.test"),
                     "Cheap watches — 90% off today only",
                     text(html_page("Today only", ["Watches from 9.99 $"]), subtype="html"),
                     6, NEW_YORK, "ascii"), False),
        ],
    },
}


def write_folder(address, folder, messages):
    root = os.path.join(sys.argv[2], address, "Maildir")
    path = root if folder == "INBOX" else os.path.join(root, folder)
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(path, sub), exist_ok=True)
    # Oldest first, so the newest gets the highest sequence number.
    for n, ((msg, hours_ago), seen) in enumerate(sorted(messages, key=lambda m: -m[0][1])):
        name = f"{int(time.time())}.demo{n:03d}.corvantis"
        target = os.path.join(path, "cur", name + ":2,S") if seen else os.path.join(path, "new", name)
        with open(target, "wb") as f:
            f.write(msg.as_bytes().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
        stamp = (now - timedelta(hours=hours_ago)).timestamp()
        os.utime(target, (stamp, stamp))


def main():
    if sys.argv[1:2] == ["users"]:
        with open(sys.argv[2], "w") as users:
            for address, box in MAILBOXES.items():
                users.write(f"{address}:{box['password']}\n")
        return
    _, imaps_port, smtp_port, accounts_out = sys.argv[2:6]
    accounts = []
    for address, box in MAILBOXES.items():
        for folder, messages in box.items():
            if folder != "password":
                write_folder(address, folder, messages)
        accounts.append({"email": address, "password": box["password"],
                         "smtp_server": "localhost", "smtp_port": smtp_port,
                         "imap_server": "localhost", "imap_port": imaps_port, "enabled": "yes"})
    with open(accounts_out, "w") as f:
        json.dump(accounts, f, indent=2)


main()
