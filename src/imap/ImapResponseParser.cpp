// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImapResponseParser.h"

#include <QList>
#include <algorithm>
#include <string>
#include <utility>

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

// The most room set aside for a literal before its bytes arrive.
constexpr qsizetype MAX_LITERAL_RESERVE = qsizetype(64) << 20;

}  // namespace

std::string ImapResponseParser::size_text(qsizetype bytes) {
  constexpr qsizetype MB = qsizetype(1) << 20;
  if (bytes >= MB && bytes % MB == 0) return std::to_string(bytes / MB) + " MB";
  return std::to_string(bytes) + " bytes";
}

qsizetype ImapResponseParser::max_line_for_folder(quint64 messages) {
  // Each number takes at most as many digits as the count itself, plus a space.
  qsizetype digits = 1;
  for (quint64 n = messages; n >= 10; n /= 10) ++digits;
  if (messages > quint64(HARD_MAX_LINE) / quint64(digits + 1)) return HARD_MAX_LINE;
  return std::min(DEFAULT_MAX_LINE + qsizetype(messages) * (digits + 1), HARD_MAX_LINE);
}

qsizetype ImapResponseParser::line_limit() const {
  static constexpr QByteArrayView SEARCH = "* SEARCH";
  const QByteArrayView start = pending_.line.isEmpty() ? QByteArrayView(buffer_).sliced(pos_)
                                                       : QByteArrayView(pending_.line);
  // A line shorter than the prefix is within every limit.
  const bool search = start.size() > SEARCH.size() &&
                      start.first(SEARCH.size()).compare(SEARCH, Qt::CaseInsensitive) == 0 &&
                      start[SEARCH.size()] == ' ';
  return search ? std::max(limits_.max_line, search_max_line_) : limits_.max_line;
}

void ImapResponseParser::refuse(std::string why) {
  refused_ = std::move(why);
  throw ImapProtocolError(refused_);
}

std::optional<ImapResponse> ImapResponseParser::next() {
  if (!refused_.empty()) throw ImapProtocolError(refused_);
  for (;;) {
    if (literal_left_ > 0 && !take_literal_bytes()) {
      drop_consumed();
      return std::nullopt;  // wait for the rest
    }
    // Bytes scanned at an earlier call are not scanned again: a long line arriving in small
    // pieces costs its length, not its length times the number of pieces.
    const qsizetype lf = buffer_.indexOf('\n', pos_ + scanned_);
    if (lf < 0) {
      scanned_ = buffer_.size() - pos_;
      if (pending_.line.size() + scanned_ > line_limit())
        refuse("the server sent an overlong line");
      drop_consumed();
      return std::nullopt;
    }
    scanned_ = 0;
    if (pending_.line.size() + (lf - pos_) > line_limit())
      refuse("the server sent an overlong line");
    QByteArrayView piece = QByteArrayView(buffer_).sliced(pos_, lf - pos_);
    if (piece.endsWith('\r')) piece.chop(1);
    const std::optional<qsizetype> literal = literal_size(piece);
    if (piece.size() > limits_.max_bytes - pending_.line.size() - literal_bytes_)
      refuse(too_large());
    // Taking the buffer saves copying the line only when less comes after it.
    if (!literal && pending_.line.isEmpty() && pos_ == 0 && piece.size() > limits_.long_line &&
        buffer_.size() - (lf + 1) < piece.size()) {
      take_buffer_as_line(piece.size(), lf + 1);
      break;
    }
    pending_.line.append(piece.data(), piece.size());
    pos_ = lf + 1;
    if (!literal) break;
    start_literal(*literal);
  }
  ImapResponse response = std::exchange(pending_, ImapResponse());
  literal_bytes_ = 0;
  drop_consumed();
  const qsizetype space = response.line.indexOf(' ');
  response.tag = space < 0 ? response.line : response.line.left(space);
  return response;
}

void ImapResponseParser::start_literal(qsizetype size) {
  if (qsizetype(pending_.literals.size()) >= limits_.max_literals)
    refuse("the server sent more than " + std::to_string(limits_.max_literals) +
           " literals in one response");
  if (size > limits_.max_bytes - pending_.line.size() - literal_bytes_) refuse(too_large());
  literal_bytes_ += size;
  pending_.literal_positions.push_back(pending_.line.size());
  // Room for the whole literal (up to a bound), so a large message arriving in many pieces is
  // copied once; pages the server never fills are never touched.
  pending_.literals.emplace_back().reserve(std::min(size, MAX_LITERAL_RESERVE));
  literal_left_ = size;
}

std::string ImapResponseParser::too_large() const {
  return "the server sent a response of more than " + size_text(limits_.max_bytes);
}

bool ImapResponseParser::take_literal_bytes() {
  const qsizetype take = std::min(literal_left_, buffer_.size() - pos_);
  pending_.literals.back().append(buffer_.constData() + pos_, take);
  pos_ += take;
  literal_left_ -= take;
  return literal_left_ == 0;
}

// A long line (a large folder's SEARCH answer) keeps the buffer it arrived in rather than
// being copied out of it; what came after it starts a new buffer.
void ImapResponseParser::take_buffer_as_line(qsizetype length, qsizetype next) {
  QByteArray rest = buffer_.sliced(next);
  pending_.line = std::exchange(buffer_, std::move(rest));
  pending_.line.truncate(length);
  pending_.line.squeeze();  // gives back the room the buffer grew by
  pos_ = 0;
}

// Runs whenever next() returns, also within an unfinished response: the buffer holds little
// more than what is not yet taken, and moving the rest down costs no more than the bytes taken.
void ImapResponseParser::drop_consumed() {
  if (pos_ == buffer_.size()) {
    buffer_.clear();  // also gives back the room a long line took
    pos_ = 0;
  } else if (pos_ > limits_.long_line && pos_ * 2 > buffer_.size()) {
    buffer_ = buffer_.sliced(pos_);
    pos_ = 0;
  }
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

namespace {

// Reads a FETCH response's item list from `line`, whose literals were taken out at
// `positions`; every step fails on anything but the RFC 3501 forms.
class FetchItemReader {
 public:
  FetchItemReader(const QByteArray& line, const std::vector<QByteArray>& literals,
                  const std::vector<qsizetype>& positions)
      : line_(line), literals_(literals), positions_(positions) {}

  std::optional<std::vector<ImapResponse::FetchItem>> read(qsizetype open) {
    pos_ = open;
    if (!take('(')) return std::nullopt;
    std::vector<ImapResponse::FetchItem> items;
    for (;;) {
      if (take(')')) {
        while (take(' ')) {
        }
        return pos_ == line_.size() ? std::optional(std::move(items)) : std::nullopt;
      }
      if (!items.empty() && !take(' ')) return std::nullopt;
      const std::optional<QByteArray> name = item_name();
      if (!name || !take(' ')) return std::nullopt;
      const std::optional<std::optional<QByteArray>> value = item_value();
      if (!value) return std::nullopt;
      items.push_back({name->toUpper(), *value});
    }
  }

 private:
  bool take(char ch) {
    if (pos_ >= line_.size() || line_[pos_] != ch) return false;
    ++pos_;
    return true;
  }

  // An atom, with a section in brackets (which may hold spaces and a list) and a partial
  // range in angle brackets.
  std::optional<QByteArray> item_name() {
    const qsizetype start = pos_;
    int depth = 0;
    while (pos_ < line_.size()) {
      const char ch = line_[pos_];
      if (ch == '[') ++depth;
      if (ch == ']' && --depth < 0) return std::nullopt;
      if (depth == 0 && (ch == ' ' || ch == ')' || ch == '(' || ch == '"' || ch == '{')) break;
      ++pos_;
    }
    if (depth != 0 || pos_ == start) return std::nullopt;
    return line_.mid(start, pos_ - start);
  }

  // None: unreadable; an empty optional inside: NIL.
  std::optional<std::optional<QByteArray>> item_value() {
    if (pos_ >= line_.size()) return std::nullopt;
    const char ch = line_[pos_];
    if (ch == '"') {
      const auto text = quoted();
      if (!text) return std::nullopt;
      return std::optional(*text);
    }
    if (ch == '{') {
      const auto literal = literal_here();
      if (!literal) return std::nullopt;
      return std::optional(*literal);
    }
    if (ch == '(') {
      const qsizetype start = pos_;
      if (!skip_list()) return std::nullopt;
      return std::optional(line_.mid(start, pos_ - start));
    }
    const qsizetype start = pos_;
    while (pos_ < line_.size() && line_[pos_] != ' ' && line_[pos_] != ')' && line_[pos_] != '(' &&
           line_[pos_] != '"')
      ++pos_;
    if (pos_ == start) return std::nullopt;
    const QByteArray atom = line_.mid(start, pos_ - start);
    if (atom.toUpper() == "NIL") return std::optional<QByteArray>();
    return std::optional(atom);
  }

  std::optional<QByteArray> quoted() {
    QByteArray out;
    for (++pos_; pos_ < line_.size(); ++pos_) {
      char ch = line_[pos_];
      if (ch == '"') {
        ++pos_;
        return out;
      }
      if (ch == '\\') {
        if (++pos_ >= line_.size()) return std::nullopt;
        ch = line_[pos_];
      }
      out.append(ch);
    }
    return std::nullopt;
  }

  // "{N}" whose literal was taken out right after it.
  std::optional<QByteArray> literal_here() {
    const qsizetype close = line_.indexOf('}', pos_);
    if (close < 0) return std::nullopt;
    const auto at = std::lower_bound(positions_.begin(), positions_.end(), close + 1);
    if (at == positions_.end() || *at != close + 1) return std::nullopt;
    pos_ = close + 1;
    return literals_[std::size_t(at - positions_.begin())];
  }

  bool skip_list() {
    int depth = 0;
    while (pos_ < line_.size()) {
      const char ch = line_[pos_];
      if (ch == '"') {
        if (!quoted()) return false;
        continue;
      }
      if (ch == '{') {
        if (!literal_here()) return false;
        continue;
      }
      ++pos_;
      if (ch == '(') ++depth;
      if (ch == ')' && --depth == 0) return true;
    }
    return false;
  }

  const QByteArray& line_;
  const std::vector<QByteArray>& literals_;
  const std::vector<qsizetype>& positions_;
  qsizetype pos_ = 0;
};

}  // namespace

std::vector<ImapResponse::FetchItem> ImapResponse::fetch_items() const {
  if (!untagged() || second_word() != "FETCH") return {};
  const auto w = words(line, 3);
  const qsizetype open = w[0].size() + 1 + w[1].size() + 1 + w[2].size() + 1;
  return FetchItemReader(line, literals, literal_positions)
      .read(open)
      .value_or(std::vector<FetchItem>());
}
