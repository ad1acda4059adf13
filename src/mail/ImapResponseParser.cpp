#include "ImapResponseParser.h"

#include <QList>

namespace {

// The size of a literal announced at the end of a line ("... {123}" or "{123+}"), if any.
std::optional<qsizetype> literal_size(QByteArrayView line) {
  if (!line.endsWith('}')) return std::nullopt;
  const qsizetype open = line.lastIndexOf('{');
  if (open < 0) return std::nullopt;
  QByteArrayView digits = line.sliced(open + 1, line.size() - open - 2);
  if (digits.endsWith('+')) digits.chop(1);
  if (digits.isEmpty() || digits.size() > 12) return std::nullopt;
  qsizetype n = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return std::nullopt;
    n = n * 10 + (ch - '0');
  }
  return n;
}

QList<QByteArray> words(const QByteArray& line, int count) {
  QList<QByteArray> out;
  qsizetype pos = 0;
  while (out.size() < count && pos < line.size()) {
    const qsizetype space = line.indexOf(' ', pos);
    const qsizetype end = space < 0 ? line.size() : space;
    out << line.mid(pos, end - pos);
    pos = end + 1;
  }
  return out;
}

}  // namespace

std::optional<ImapResponse> ImapResponseParser::next() {
  ImapResponse response;
  qsizetype pos = pos_;
  for (;;) {
    const qsizetype lf = buffer_.indexOf('\n', pos);
    if (lf < 0) {
      if (buffer_.size() - pos > max_line_)
        throw ImapProtocolError("the server sent an overlong line");
      return std::nullopt;
    }
    if (lf - pos > max_line_) throw ImapProtocolError("the server sent an overlong line");
    QByteArrayView piece = QByteArrayView(buffer_).sliced(pos, lf - pos);
    if (piece.endsWith('\r')) piece.chop(1);
    response.line.append(piece.data(), piece.size());
    pos = lf + 1;
    const auto size = literal_size(piece);
    if (!size) break;
    if (*size > max_literal_) throw ImapProtocolError("the server announced an oversized literal");
    if (buffer_.size() - pos < *size) return std::nullopt;  // wait for the rest
    response.literals.push_back(buffer_.mid(pos, *size));
    response.literal_positions.push_back(response.line.size());
    pos += *size;
  }
  pos_ = pos;
  // Drop what was consumed once it is large, so the buffer does not grow without end.
  if (pos_ > (1 << 16) && pos_ * 2 > buffer_.size()) {
    buffer_.remove(0, pos_);
    pos_ = 0;
  }
  const qsizetype space = response.line.indexOf(' ');
  response.tag = space < 0 ? response.line : response.line.left(space);
  return response;
}

QByteArray ImapResponse::first_word() const {
  const auto w = words(line, 2);
  return w.size() > 1 ? w[1].toUpper() : QByteArray();
}

QByteArray ImapResponse::second_word() const {
  const auto w = words(line, 3);
  return w.size() > 2 ? w[2].toUpper() : QByteArray();
}

QByteArray ImapResponse::text() const {
  const auto w = words(line, 2);
  if (w.size() < 2) return {};
  const qsizetype start = w[0].size() + 1 + w[1].size() + 1;
  return start < line.size() ? line.mid(start) : QByteArray();
}

QByteArray ImapResponse::code() const {
  const QByteArray t = text();
  if (!t.startsWith('[')) return {};
  const qsizetype end = t.indexOf(']');
  return end < 0 ? QByteArray() : t.mid(1, end - 1);
}

std::optional<QByteArray> ImapResponse::body_item() const {
  const qsizetype at = line.toUpper().indexOf("BODY[] ");
  if (at < 0) return std::nullopt;
  const qsizetype value = at + 7;
  if (value < line.size() && line[value] == '{') {
    // The literal whose "{N}" starts right here.
    const qsizetype close = line.indexOf('}', value);
    for (std::size_t i = 0; i < literals.size(); ++i)
      if (close >= 0 && literal_positions[i] == close + 1) return literals[i];
    return std::nullopt;
  }
  if (line.mid(value, 3).toUpper() == "NIL") return QByteArray();
  if (value < line.size() && line[value] == '"') {
    QByteArray out;
    for (qsizetype p = value + 1; p < line.size(); ++p) {
      if (line[p] == '"') return out;
      if (line[p] == '\\' && p + 1 < line.size()) ++p;
      out.append(line[p]);
    }
  }
  return std::nullopt;
}
