// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <initializer_list>
#include <optional>
#include <vector>

// The parameters of a structured field's value ("multipart/mixed; boundary=b",
// "attachment; filename*=utf-8''%E2%82%AC.txt"), plain and in the forms of RFC 2231: extended
// ("name*=charset'language'percent-encoded") and continued ("name*0", "name*1*"...). Read
// leniently in one pass over the value; a parameter without "=" is passed over and an unclosed
// quote runs to the end.
class MimeParameters {
 public:
  // Reads the parameters after the value's first ";". Only those named in `names` (small
  // letters) are kept, so a field of a million parameters keeps nothing of the others.
  static MimeParameters parse(QByteArrayView field_value,
                              std::initializer_list<QByteArrayView> names);

  // A parameter's bytes, percent-decoded but not converted: what a boundary line holds. The
  // RFC 2231 form wins over the plain one, unless its value is empty.
  std::optional<QByteArray> bytes(QByteArrayView name) const;
  // A parameter as text: an RFC 2231 value in the charset its first segment names, anything
  // else (no charset, one the converters do not know, a plain value) as UTF-8. Undecodable
  // bytes become U+FFFD.
  std::optional<QString> text(QByteArrayView name) const;

  // Continuation numbers above this, or written with a leading zero, are ignored.
  static constexpr int MAX_SEGMENT = 999;

 private:
  struct Segment {
    bool present = false;
    bool extended = false;  // "name*N*": percent-encoded
    QByteArray value;
  };
  struct Parameter {
    QByteArray name;
    std::optional<QByteArray> plain;     // name=
    std::optional<QByteArray> extended;  // name*=
    std::vector<Segment> segments;       // name*0, name*1*..., by number
  };
  struct Value {
    QByteArray bytes;
    QByteArray charset;  // of an RFC 2231 value; empty when it names none
  };

  Parameter* find(QByteArrayView name);
  const Parameter* find(QByteArrayView name) const;
  bool wants(QByteArrayView key);
  void add(QByteArrayView key, QByteArray value);
  std::optional<Value> value(QByteArrayView name) const;

  std::vector<Parameter> params_;  // one for each name asked for
};
