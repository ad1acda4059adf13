#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the demo sent, said when its window has closed (scripts/demo-data/session).

  sent_replies.py SMTP_OUTDIR
      for each captured NNNN.eml, in order: its From, To and Subject fields as a reader sees
      them (folding undone, RFC 2047 encoded words such as =?utf-8?b?...?= decoded), and the
      envelope from NNNN.json
"""
import glob
import os
import re
import sys
from email.errors import HeaderParseError
from email.header import decode_header, make_header

SHOWN = ("from", "to", "subject")


def decoded(value):
    """The text of a header field's value: folding undone and encoded words decoded. A value
    whose encoded words do not decode (an unknown charset, bytes that are not of theirs) stays
    as written."""
    unfolded = re.sub(r"\r?\n(?=[ \t])", "", value)
    try:
        return str(make_header(decode_header(unfolded)))
    except (LookupError, UnicodeDecodeError, HeaderParseError):
        return unfolded


def header_fields(raw):
    """(name, value) of each field of the message's header, in order, values as written."""
    head = re.split(rb"\r?\n\r?\n", raw, maxsplit=1)[0]
    for field in re.split(rb"\r?\n(?![ \t])", head):
        name, colon, value = field.partition(b":")
        if colon:
            yield name.decode("ascii", "replace"), value.strip().decode("utf-8", "replace")


def report(outdir):
    lines = []
    for eml in sorted(glob.glob(os.path.join(glob.escape(outdir), "*.eml"))):
        lines.append("Sent: " + os.path.basename(eml))
        with open(eml, "rb") as f:
            raw = f.read()
        for name, value in header_fields(raw):
            if name.lower() in SHOWN:
                lines.append("  %s: %s" % (name, decoded(value)))
        envelope = eml[: -len(".eml")] + ".json"
        if os.path.exists(envelope):
            with open(envelope, encoding="utf-8") as f:
                lines.append("  envelope: " + f.read().strip())
    return lines


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__.strip())
    for line in report(argv[1]):
        print(line)


if __name__ == "__main__":
    main(sys.argv)
