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
// literal larger than `max_literal` bytes and a line longer than `max_line`.
class ImapResponseParser {
 public:
  explicit ImapResponseParser(qsizetype max_literal = qsizetype(1) << 30,
                              qsizetype max_line = 1 << 20)
      : max_literal_(max_literal), max_line_(max_line) {}

  void feed(const QByteArray& bytes) { buffer_.append(bytes); }
  // The next complete response, if the buffer holds one. Throws ImapProtocolError.
  std::optional<ImapResponse> next();
  qsizetype buffered() const { return buffer_.size() - pos_; }

 private:
  QByteArray buffer_;
  qsizetype pos_ = 0;
  qsizetype max_literal_;
  qsizetype max_line_;
};
