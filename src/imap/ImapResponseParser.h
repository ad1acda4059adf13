// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class ImapProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One server response: a line, which may carry literals ({N} followed by N bytes) and go on
// after each of them.
struct ImapResponse {
  QByteArray tag;   // "*", "+", or the tag of the command it ends
  QByteArray line;  // the whole response with every literal's bytes left out (its "{N}" stays)
  std::vector<QByteArray> literals;
  std::vector<qsizetype> literal_positions;  // where in `line` each literal stood

  bool untagged() const { return tag == "*"; }
  // The word after the tag in capitals (OK, NO, BAD, PREAUTH, BYE, CAPABILITY, SEARCH, or the
  // number of "* 3 FETCH"); for "* 3 FETCH" also `second_word()` gives "FETCH".
  QByteArray first_word() const;
  QByteArray second_word() const;
  // The response code in brackets after the status ("READ-ONLY"), or empty.
  QByteArray code() const;
  // The human text after the status word, response code included.
  QByteArray text() const;
  // The content of a FETCH response's BODY[] item (literal, quoted string or NIL).
  std::optional<QByteArray> body_item() const;

  // One item of a FETCH response: its name in capitals with any section ("UID",
  // "BODY[HEADER.FIELDS (MESSAGE-ID)]"), and its value: an atom or number as written, the
  // content of a string or literal, a parenthesised list as written; none for NIL.
  struct FetchItem {
    QByteArray name;
    std::optional<QByteArray> value;
  };
  // The items of "* N FETCH (...)", read token by token, so a string's content never passes
  // for an item. Empty for any other response and for one that cannot be read whole.
  std::vector<FetchItem> fetch_items() const;
};

// What one response may hold. The defaults are far above anything an honest server sends this
// program (a SEARCH answer listing millions of messages, messages of tens of MB), and keep a
// hostile server from growing one response without end.
struct ImapResponseLimits {
  // Enough for every line but a SEARCH answer listing the numbers of a large folder.
  static constexpr qsizetype DEFAULT_MAX_LINE = qsizetype(1) << 20;

  qsizetype max_line = DEFAULT_MAX_LINE;       // the line, its literals left out
  qsizetype max_bytes = qsizetype(256) << 20;  // the line and every literal together
  qsizetype max_literals = 10000;
  // From this length on a line keeps the buffer it arrived in, and consumed bytes are dropped
  // from the buffer (small values let a fuzzer reach both).
  qsizetype long_line = qsizetype(1) << 16;
};

// Splits the bytes a server sends into responses. Never reads outside its input; refuses a
// response beyond its limits (an untagged SEARCH answer's line: beyond the SEARCH limit). It
// keeps its place in an unfinished response between pieces, so each byte is handled once
// however small the pieces it arrives in, and it keeps only the bytes it has not yet taken
// into a response. After a refusal the parser refuses for good.
class ImapResponseParser {
 public:
  static constexpr qsizetype DEFAULT_MAX_LINE = ImapResponseLimits::DEFAULT_MAX_LINE;
  // No folder size a server announces lifts the line limit above this.
  static constexpr qsizetype HARD_MAX_LINE = qsizetype(128) << 20;

  explicit ImapResponseParser(ImapResponseLimits limits = {}) : limits_(limits) {}

  // The line limit for a folder of `messages` messages: room for a SEARCH answer that lists
  // every one of them, within [DEFAULT_MAX_LINE, HARD_MAX_LINE].
  static qsizetype max_line_for_folder(quint64 messages);

  // A size for error texts: "256 MB" for whole megabytes, else bytes.
  static std::string size_text(qsizetype bytes);

  void feed(const QByteArray& bytes) { buffer_.append(bytes); }
  // The next complete response, if the buffer holds one. Throws ImapProtocolError.
  std::optional<ImapResponse> next();
  // Bytes received and not yet taken into a response.
  qsizetype buffered() const { return buffer_.size() - pos_; }
  // The limit for untagged SEARCH answers, which list message numbers: never below the limit
  // of other lines. Only they may grow with a folder: a line of another answer may carry
  // literals, whose bookkeeping costs far more than their bytes.
  void set_search_max_line(qsizetype max_line) { search_max_line_ = max_line; }

 private:
  // Moves what has arrived of the literal being read into it; true once it is whole.
  bool take_literal_bytes();
  // Checks a literal of `size` bytes announced at the end of the line read so far against the
  // limits, and starts it.
  void start_literal(qsizetype size);
  void take_buffer_as_line(qsizetype length, qsizetype next);
  void drop_consumed();
  // The limit for the line being read, by how it starts.
  qsizetype line_limit() const;
  std::string too_large() const;
  [[noreturn]] void refuse(std::string why);

  QByteArray buffer_;
  qsizetype pos_ = 0;            // the first byte not yet taken into `pending_`
  qsizetype scanned_ = 0;        // bytes from `pos_` on already known to hold no line end
  qsizetype literal_left_ = 0;   // bytes still missing of the literal being read
  qsizetype literal_bytes_ = 0;  // the sizes of `pending_`'s literals, summed
  ImapResponse pending_;         // the response read so far
  ImapResponseLimits limits_;
  qsizetype search_max_line_ = 0;
  std::string refused_;  // why the input was refused, once it was
};
