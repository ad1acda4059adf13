// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// One part of an Internet message (the message itself is the outermost part), parsed
// leniently: nothing is rejected, a malformed message is read as far as it goes. Every part
// shares the message's bytes and keeps only where its body lies in them, so deep nesting
// costs no copies; only a message/rfc822 part with a transfer encoding has its content
// decoded into bytes of its own, and those copies together stay within the message's size.
class MimePart {
 public:
  // Parses raw message bytes. `default_type` is the type of a part without a Content-Type
  // ("message/rfc822" for the parts of a multipart/digest).
  static MimePart parse(const QByteArray& raw, const QByteArray& default_type = "text/plain");

  // The first field of this name (letter case ignored): the text after the colon without its
  // leading blanks and final line break; the line breaks of folding stay. None when missing.
  std::optional<QByteArray> header(const QByteArray& name) const;

  // "type/subtype" in small letters; "text/plain" for a missing or malformed field.
  QByteArray content_type() const { return content_type_; }
  // The charset parameter in small letters, or none (see MimeParameters for its forms).
  std::optional<QString> charset() const { return charset_; }
  // The raw text of the Content-Disposition field, or the empty text.
  QByteArray content_disposition() const {
    return header("content-disposition").value_or(QByteArray());
  }

  // The parts inside: those between the boundary lines of a multipart, or the one message of
  // a message/rfc822. Empty for a single part.
  const std::vector<MimePart>& children() const { return children_; }
  bool is_multipart() const { return multipart_; }

  // The raw content after the header (valid while this part lives), and the same with its
  // transfer encoding undone.
  QByteArrayView raw_body() const {
    return QByteArrayView(source_).sliced(body_begin_, body_end_ - body_begin_);
  }
  QByteArray decoded_content() const;

  // Every part, this one first, then each child with its descendants, in message order.
  template <typename Visit>
  void visit_preorder(Visit&& visit) const {
    visit(*this);
    for (const MimePart& child : children_) child.visit_preorder(visit);
  }

 private:
  // Parts nested deeper than this are read as single parts.
  static constexpr int MAX_DEPTH = 64;
  // Parses source[begin, end). `decode_budget` is what is left of the bytes that decoding
  // encoded message/rfc822 parts may still take; past it they are read as single parts.
  static MimePart parse_at(const QByteArray& source, qsizetype begin, qsizetype end,
                           const QByteArray& default_type, int depth, qsizetype& decode_budget);
  void parse_multipart(const QByteArray& boundary, int depth, qsizetype& decode_budget);
  void parse_enclosed_message(int depth, qsizetype& decode_budget);

  std::vector<std::pair<QByteArray, QByteArray>> headers_;  // name in small letters, value
  QByteArray source_;  // shared: the message's bytes, or a decoded enclosed message's
  qsizetype body_begin_ = 0;
  qsizetype body_end_ = 0;
  QByteArray content_type_;
  std::optional<QString> charset_;
  std::vector<MimePart> children_;
  bool multipart_ = false;
};

// Transfer decodings, lenient as mail readers are.
QByteArray decode_base64_lenient(QByteArrayView text);                // gives `text` when hopeless
std::optional<QByteArray> decode_base64_strict(QByteArrayView text);  // for encoded words
QByteArray decode_quoted_printable(QByteArrayView text);
// Never more bytes than the lines carry, whatever their length characters say, but for the
// zeros of trailing spaces that transit stripped from a line's last group of four.
std::optional<QByteArray> decode_uuencode(QByteArrayView text);
