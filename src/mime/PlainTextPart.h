// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The one text/plain part of a reply, in the transfer encoding its text needs: ASCII whose
// lines all fit in 998 octets as it stands (7bit), ASCII with a longer line as quoted-printable,
// any other text as UTF-8 in base64 lines of 76 characters. Every line end becomes CRLF before
// any encoding: CR, LF and CR LF, and the Unicode line and paragraph separators.
struct PlainTextPart {
  QByteArray header;   // Content-Type, MIME-Version, Content-Transfer-Encoding, each with CRLF
  QByteArray content;  // without a final line break

  static PlainTextPart of(const QString& text);

  // RFC 2045 section 6.7 of ASCII text with CRLF line ends: lines of at most 76 characters,
  // longer ones split by soft line breaks; white space at a line's end and "=" encoded.
  static QByteArray quoted_printable(const QByteArray& text);
};
