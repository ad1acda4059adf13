#pragma once

#include <QByteArray>
#include <optional>
#include <stdexcept>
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
};

// Splits the bytes a server sends into responses. Never reads outside its input; refuses a
// literal larger than `max_literal` bytes and a line longer than `max_line` (an untagged
// SEARCH answer: longer than the SEARCH limit). Each byte is looked at once however small the
// pieces it arrives in. After a refusal the parser refuses for good.
class ImapResponseParser {
 public:
  // Enough for every line but a SEARCH answer listing the numbers of a large folder.
  static constexpr qsizetype DEFAULT_MAX_LINE = qsizetype(1) << 20;
  // No folder size a server announces lifts the line limit above this.
  static constexpr qsizetype HARD_MAX_LINE = qsizetype(128) << 20;

  // `long_line`: from this length on a line keeps the buffer it arrived in, and consumed
  // bytes are dropped from the buffer (small values let a fuzzer reach both).
  explicit ImapResponseParser(qsizetype max_literal = qsizetype(1) << 30,
                              qsizetype max_line = DEFAULT_MAX_LINE,
                              qsizetype long_line = qsizetype(1) << 16)
      : max_literal_(max_literal), max_line_(max_line), long_line_(long_line) {}

  // The line limit for a folder of `messages` messages: room for a SEARCH answer that lists
  // every one of them, within [DEFAULT_MAX_LINE, HARD_MAX_LINE].
  static qsizetype max_line_for_folder(quint64 messages);

  void feed(const QByteArray& bytes) { buffer_.append(bytes); }
  // The next complete response, if the buffer holds one. Throws ImapProtocolError.
  std::optional<ImapResponse> next();
  qsizetype buffered() const { return buffer_.size() - pos_; }
  // The limit for untagged SEARCH answers, which list message numbers: never below the limit
  // of other lines. Only they may grow with a folder: a line of another answer may carry
  // literals, whose bookkeeping costs far more than their bytes.
  void set_search_max_line(qsizetype max_line) { search_max_line_ = max_line; }

 private:
  void take_buffer_as_line(qsizetype length, qsizetype next);
  void drop_consumed();
  // The limit for the line being read, by how it starts.
  qsizetype line_limit() const;
  [[noreturn]] void refuse(const char* why);

  QByteArray buffer_;
  qsizetype pos_ = 0;                 // the first byte not yet taken into `pending_`
  qsizetype scanned_ = 0;             // bytes from `pos_` on already known to hold no line end
  std::optional<qsizetype> literal_;  // the size of the literal `pending_` waits for
  ImapResponse pending_;              // the response read so far
  qsizetype max_literal_;
  qsizetype max_line_;
  qsizetype long_line_;
  qsizetype search_max_line_ = 0;
  const char* refused_ = nullptr;  // why the input was refused, once it was
};
