// SPDX-License-Identifier: GPL-3.0-or-later
#include "MimePart.h"

#include "MimeParameters.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The line starting at `pos` (its line break included) and the position after it.
std::pair<QByteArrayView, qsizetype> line_at(QByteArrayView data, qsizetype pos) {
  const qsizetype lf = data.indexOf('\n', pos);
  const qsizetype end = lf < 0 ? data.size() : lf + 1;
  return {data.sliced(pos, end - pos), end};
}

QByteArrayView without_line_break(QByteArrayView line) {
  if (line.endsWith('\n')) line.chop(1);
  if (line.endsWith('\r')) line.chop(1);
  return line;
}

bool is_field_name(QByteArrayView name) {
  if (name.isEmpty()) return false;
  for (char ch : name)
    if (uchar(ch) <= 32 || uchar(ch) >= 127) return false;
  return true;
}

std::array<int, 256> base64_values() {
  std::array<int, 256> v{};
  v.fill(-1);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) v[uchar(alphabet[i])] = i;
  return v;
}

const std::array<int, 256> BASE64 = base64_values();

// Decodes the base64 alphabet characters of `text`, skipping everything else. None when the
// count of data characters leaves a lone character at the end.
std::optional<QByteArray> decode_base64_chars(QByteArrayView text) {
  QByteArray out;
  out.reserve(text.size() * 3 / 4 + 3);
  quint32 acc = 0;
  int bits = 0, count = 0;
  for (char ch : text) {
    const int v = BASE64[uchar(ch)];
    if (v < 0) continue;
    acc = (acc << 6) | quint32(v);
    bits += 6;
    ++count;
    if (bits >= 8) {
      bits -= 8;
      out.append(char((acc >> bits) & 0xFF));
    }
  }
  if (count % 4 == 1) return std::nullopt;
  return out;
}

int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Whether position `i` of quoted-printable text is a line break (LF or CR LF) or the end.
bool ends_line(QByteArrayView text, qsizetype i) {
  return i == text.size() || text[i] == '\n' ||
         (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
}

enum class TransferEncoding { IDENTITY, BASE64, QUOTED_PRINTABLE, UUENCODE };

TransferEncoding transfer_encoding(const std::optional<QByteArray>& field) {
  const QByteArray name = field.value_or(QByteArray()).trimmed().toLower();
  if (name == "base64") return TransferEncoding::BASE64;
  if (name == "quoted-printable") return TransferEncoding::QUOTED_PRINTABLE;
  if (name == "x-uuencode" || name == "uuencode" || name == "uue" || name == "x-uue")
    return TransferEncoding::UUENCODE;
  return TransferEncoding::IDENTITY;
}

}  // namespace

MimePart MimePart::parse(const QByteArray& raw, const QByteArray& default_type) {
  qsizetype decode_budget = raw.size();
  return parse_at(raw, 0, raw.size(), default_type, 0, decode_budget);
}

MimePart MimePart::parse_at(const QByteArray& source, qsizetype begin, qsizetype end,
                            const QByteArray& default_type, int depth, qsizetype& decode_budget) {
  MimePart part;
  part.source_ = source;  // shared, not copied
  const QByteArrayView raw = QByteArrayView(source).sliced(begin, end - begin);
  qsizetype pos = 0;
  // A mailbox "From " line before the header is not a field.
  if (raw.startsWith("From ")) pos = line_at(raw, 0).second;
  while (pos < raw.size()) {
    const auto [line, next] = line_at(raw, pos);
    const QByteArrayView bare = without_line_break(line);
    if (bare.isEmpty()) {  // the blank line ends the header
      pos = next;
      break;
    }
    if ((line[0] == ' ' || line[0] == '\t') && !part.headers_.empty()) {
      part.headers_.back().second.append(line.data(), line.size());
      pos = next;
      continue;
    }
    const qsizetype colon = bare.indexOf(':');
    if (colon <= 0 || !is_field_name(bare.first(colon))) break;  // the body begins here
    QByteArrayView value = line.sliced(colon + 1);
    while (!value.isEmpty() && (value[0] == ' ' || value[0] == '\t')) value = value.sliced(1);
    part.headers_.emplace_back(bare.first(colon).toByteArray().toLower(), value.toByteArray());
    pos = next;
  }
  for (auto& [name, value] : part.headers_) {
    // The final line break goes; those of folding stay.
    if (value.endsWith('\n')) value.chop(1);
    if (value.endsWith('\r')) value.chop(1);
  }
  part.body_begin_ = begin + pos;
  part.body_end_ = end;

  const auto type_field = part.header("content-type");
  std::optional<QByteArray> boundary;
  if (type_field) {
    const qsizetype semicolon = type_field->indexOf(';');
    const QByteArray main =
        (semicolon < 0 ? *type_field : type_field->first(semicolon)).trimmed().toLower();
    part.content_type_ = main.count('/') == 1 ? main : QByteArray("text/plain");
    const MimeParameters params = MimeParameters::parse(*type_field, {"charset", "boundary"});
    if (const auto charset = params.text("charset")) part.charset_ = charset->trimmed().toLower();
    boundary = params.bytes("boundary");
  } else {
    part.content_type_ = default_type;
  }

  if (depth >= MAX_DEPTH) return part;
  if (part.content_type_.startsWith("multipart/")) {
    if (boundary && !boundary->isEmpty()) part.parse_multipart(*boundary, depth, decode_budget);
  } else if (part.content_type_ == "message/rfc822") {
    part.parse_enclosed_message(depth, decode_budget);
  }
  return part;
}

void MimePart::parse_multipart(const QByteArray& boundary, int depth, qsizetype& decode_budget) {
  const QByteArray child_default =
      content_type_ == "multipart/digest" ? QByteArray("message/rfc822") : QByteArray("text/plain");
  const QByteArray delimiter = "--" + boundary;
  const QByteArrayView body = raw_body();
  auto add_child = [&](qsizetype from, qsizetype to) {
    children_.push_back(parse_at(source_, body_begin_ + from, body_begin_ + to, child_default,
                                 depth + 1, decode_budget));
  };
  qsizetype p = 0;
  qsizetype part_start = -1;  // content start of the part being read
  bool found = false;
  while (p < body.size()) {
    // Only a line that starts with the delimiter matters: jump to the next one that may.
    const void* found_at = memmem(body.data() + p, std::size_t(body.size() - p),
                                  delimiter.constData(), std::size_t(delimiter.size()));
    if (!found_at) break;
    const qsizetype hit = static_cast<const char*>(found_at) - body.data();
    if (hit > 0 && body[hit - 1] != '\n') {
      p = hit + 1;
      continue;
    }
    p = hit;
    const auto [line, next] = line_at(body, p);
    QByteArrayView bare = without_line_break(line);
    bool is_delimiter = false, is_close = false;
    if (bare.startsWith(delimiter)) {
      QByteArrayView rest = bare.sliced(delimiter.size());
      if (rest.startsWith("--")) {
        is_close = true;
        rest = rest.sliced(2);
      }
      is_delimiter = rest.trimmed().isEmpty();
    }
    if (is_delimiter) {
      found = true;
      if (part_start >= 0) {
        // The line break before a delimiter belongs to the delimiter.
        qsizetype end = p;
        if (end > part_start && body[end - 1] == '\n') --end;
        if (end > part_start && body[end - 1] == '\r') --end;
        add_child(part_start, end);
      }
      part_start = is_close ? -1 : next;
      if (is_close) break;
    }
    p = next;
  }
  if (part_start >= 0 && part_start <= body.size())  // no closing delimiter: up to the end
    add_child(part_start, body.size());
  multipart_ = found;
  if (!found) children_.clear();
}

void MimePart::parse_enclosed_message(int depth, qsizetype& decode_budget) {
  if (transfer_encoding(header("content-transfer-encoding")) == TransferEncoding::IDENTITY) {
    children_.push_back(
        parse_at(source_, body_begin_, body_end_, "text/plain", depth + 1, decode_budget));
  } else {
    // Decoding gives at most as many bytes as the content holds. A chain of encoded
    // messages would otherwise keep a near-whole copy of the message at every level.
    if (body_end_ - body_begin_ > decode_budget) return;
    const QByteArray decoded = decoded_content();
    decode_budget -= decoded.size();
    children_.push_back(
        parse_at(decoded, 0, decoded.size(), "text/plain", depth + 1, decode_budget));
  }
  multipart_ = true;
}

std::optional<QByteArray> MimePart::header(const QByteArray& name) const {
  const QByteArray wanted = name.toLower();
  for (const auto& [n, v] : headers_)
    if (n == wanted) return v;
  return std::nullopt;
}

QByteArray MimePart::decoded_content() const {
  const QByteArrayView body = raw_body();
  switch (transfer_encoding(header("content-transfer-encoding"))) {
    case TransferEncoding::BASE64:
      return decode_base64_lenient(body);
    case TransferEncoding::QUOTED_PRINTABLE:
      return decode_quoted_printable(body);
    case TransferEncoding::UUENCODE:
      if (auto decoded = decode_uuencode(body)) return *std::move(decoded);
      break;
    case TransferEncoding::IDENTITY:
      break;
  }
  return body.toByteArray();
}

QByteArray decode_base64_lenient(QByteArrayView text) {
  if (auto decoded = decode_base64_chars(text)) return *std::move(decoded);
  return text.toByteArray();
}

std::optional<QByteArray> decode_base64_strict(QByteArrayView text) {
  return decode_base64_chars(text);
}

QByteArray decode_quoted_printable(QByteArrayView text) {
  QByteArray out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char ch = text[i];
    if (ch == ' ' || ch == '\t') {
      // Blanks that end a line or the content are transport padding (RFC 2045 6.7).
      qsizetype j = i;
      while (j < n && (text[j] == ' ' || text[j] == '\t')) ++j;
      if (!ends_line(text, j)) out.append(text.constData() + i, j - i);
      i = j - 1;
      continue;
    }
    if (ch != '=') {
      out.append(ch);
      continue;
    }
    // A soft line break: "=", perhaps blanks, then the line break.
    qsizetype j = i + 1;
    while (j < n && (text[j] == ' ' || text[j] == '\t')) ++j;
    if (j == n) break;  // "=" at the very end
    if (ends_line(text, j)) {
      i = text[j] == '\r' ? j + 1 : j;
      continue;
    }
    if (i + 2 < n && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.append(char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
      continue;
    }
    out.append(ch);  // a bad escape stays as written
  }
  return out;
}

std::optional<QByteArray> decode_uuencode(QByteArrayView text) {
  constexpr qsizetype UU_GROUP = 4;  // characters that carry three bytes
  QByteArray out;
  qsizetype pos = 0;
  bool begun = false;
  while (pos < text.size()) {
    const auto [line, next] = line_at(text, pos);
    pos = next;
    const QByteArrayView bare = without_line_break(line);
    if (!begun) {
      begun = bare.startsWith("begin");
      continue;
    }
    if (bare.trimmed() == "end") return out;
    if (bare.isEmpty()) continue;
    // The length character may promise more than the line holds. A line short by less than
    // one group of four lost the trailing spaces (zero sextets) of its last group in transit:
    // those are put back as zeros. A line short by more gives only the bytes its characters
    // carry, so the output never outgrows the content.
    const qsizetype promised = (uchar(bare[0]) - 32) & 0x3F;
    const qsizetype held = bare.size() - 1;
    const qsizetype needed = (promised + 2) / 3 * 4;
    const qsizetype length =
        needed - held < UU_GROUP ? promised : std::min<qsizetype>(promised, held * 3 / 4);
    qsizetype written = 0;
    for (qsizetype i = 1; written < length; i += 4) {
      auto sextet = [&](qsizetype k) { return k < bare.size() ? (uchar(bare[k]) - 32) & 0x3F : 0; };
      const int a = sextet(i), b = sextet(i + 1), c = sextet(i + 2), d = sextet(i + 3);
      const char bytes[3] = {char((a << 2) | (b >> 4)), char(((b & 0xF) << 4) | (c >> 2)),
                             char(((c & 0x3) << 6) | d)};
      for (int k = 0; k < 3 && written < length; ++k, ++written) out.append(bytes[k]);
    }
  }
  return begun ? std::optional(out) : std::nullopt;
}
