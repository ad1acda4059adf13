// SPDX-License-Identifier: GPL-3.0-or-later
#include "MimeParameters.h"

#include "Charsets.h"

#include <tuple>
#include <utility>

namespace {

bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// "%XX" escapes decoded; a "%" without two hexadecimal digits stays as written.
QByteArray percent_decoded(QByteArrayView text) {
  QByteArray out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.append(char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.append(text[i]);
    }
  }
  return out;
}

// The "charset'language'" that begins an extended value, and the text after it. Senders that
// leave out the two quotes get their whole value read as text.
std::pair<QByteArray, QByteArrayView> split_charset(QByteArrayView value) {
  const qsizetype q1 = value.indexOf('\'');
  const qsizetype q2 = q1 < 0 ? -1 : value.indexOf('\'', q1 + 1);
  if (q2 < 0) return {QByteArray(), value};
  return {value.first(q1).trimmed().toByteArray(), value.sliced(q2 + 1)};
}

// A parameter name as written: "name", "name*", "name*N" or "name*N*".
struct Key {
  QByteArrayView name;
  int segment = -1;  // -1: not a continuation
  bool extended = false;
  bool valid = true;
};

Key split_key(QByteArrayView key) {
  const qsizetype star = key.indexOf('*');
  if (star < 0) return {key};
  Key k{key.first(star), -1, true};
  QByteArrayView number = key.sliced(star + 1);
  if (number.isEmpty()) return k;
  k.extended = number.endsWith('*');
  if (k.extended) number.chop(1);
  // RFC 2231 numbers have no leading zeros; a thousand segments are far more than any sender
  // needs.
  k.valid = !number.isEmpty() && number.size() <= 3 && (number.size() == 1 || number[0] != '0');
  for (qsizetype i = 0; k.valid && i < number.size(); ++i)
    k.valid = number[i] >= '0' && number[i] <= '9';
  if (k.valid) k.segment = number.toInt();
  k.valid = k.valid && k.segment <= MimeParameters::MAX_SEGMENT;
  return k;
}

}  // namespace

MimeParameters MimeParameters::parse(QByteArrayView v,
                                     std::initializer_list<QByteArrayView> names) {
  MimeParameters out;
  for (QByteArrayView name : names) out.params_.push_back({name.toByteArray(), {}, {}, {}});
  const qsizetype n = v.size();
  // Each character is looked at once: a name runs to "=" or ";", a value to ";" outside quotes.
  for (qsizetype pos = v.indexOf(';'); pos >= 0 && pos < n;) {
    ++pos;  // the ";"
    const qsizetype name_begin = pos;
    while (pos < n && v[pos] != '=' && v[pos] != ';') ++pos;
    if (pos >= n || v[pos] == ';') continue;  // no "=": passed over
    const QByteArrayView key = v.sliced(name_begin, pos - name_begin).trimmed();
    for (++pos; pos < n && is_space(v[pos]);) ++pos;
    const bool keep = out.wants(key);
    QByteArray value;
    if (pos < n && v[pos] == '"') {
      for (++pos; pos < n && v[pos] != '"'; ++pos) {
        if (v[pos] == '\\' && pos + 1 < n) ++pos;
        if (keep) value.append(v[pos]);
      }
      while (pos < n && v[pos] != ';') ++pos;  // anything after the closing quote goes
    } else {
      const qsizetype begin = pos;
      while (pos < n && v[pos] != ';') ++pos;
      if (keep) value = v.sliced(begin, pos - begin).trimmed().toByteArray();
    }
    if (keep) out.add(key, std::move(value));
  }
  return out;
}

const MimeParameters::Parameter* MimeParameters::find(QByteArrayView name) const {
  for (const Parameter& p : params_)
    if (name.compare(p.name, Qt::CaseInsensitive) == 0) return &p;
  return nullptr;
}

MimeParameters::Parameter* MimeParameters::find(QByteArrayView name) {
  return const_cast<Parameter*>(std::as_const(*this).find(name));
}

bool MimeParameters::wants(QByteArrayView key) {
  const Key k = split_key(key);
  return k.valid && find(k.name);
}

// The first of each form and of each continuation number counts.
void MimeParameters::add(QByteArrayView key, QByteArray value) {
  const Key k = split_key(key);
  Parameter& p = *find(k.name);
  if (k.segment < 0) {
    std::optional<QByteArray>& slot = k.extended ? p.extended : p.plain;
    if (!slot) slot = std::move(value);
    return;
  }
  if (std::size_t(k.segment) >= p.segments.size()) p.segments.resize(std::size_t(k.segment) + 1);
  Segment& s = p.segments[std::size_t(k.segment)];
  if (!s.present) s = {true, k.extended, std::move(value)};
}

// "name*" first, then "name*0"... joined in number order up to the first missing number (only
// the first segment names a charset), then the plain "name".
std::optional<MimeParameters::Value> MimeParameters::value(QByteArrayView name) const {
  const Parameter* p = find(name);
  if (!p) return std::nullopt;
  if (p->extended) {
    const auto [charset, text] = split_charset(*p->extended);
    Value v{percent_decoded(text), charset};
    // A blank extended value (say, "%20") gives way to the plain one, as an empty one does.
    if (!v.bytes.trimmed().isEmpty()) return v;
  }
  if (!p->segments.empty() && p->segments[0].present) {
    Value v;
    for (std::size_t i = 0; i < p->segments.size() && p->segments[i].present; ++i) {
      const Segment& s = p->segments[i];
      if (!s.extended) {
        v.bytes += s.value;
        continue;
      }
      QByteArrayView text = s.value;
      if (i == 0) std::tie(v.charset, text) = split_charset(s.value);
      v.bytes += percent_decoded(text);
    }
    if (!v.bytes.trimmed().isEmpty()) return v;
  }
  if (p->plain) return Value{*p->plain, {}};
  return std::nullopt;
}

std::optional<QByteArray> MimeParameters::bytes(QByteArrayView name) const {
  if (auto v = value(name)) return std::move(v->bytes);
  return std::nullopt;
}

std::optional<QString> MimeParameters::text(QByteArrayView name) const {
  const auto v = value(name);
  if (!v) return std::nullopt;
  if (!v->charset.isEmpty())
    if (auto text = decode_charset(v->bytes, QString::fromLatin1(v->charset))) return text;
  return decode_utf8(v->bytes);
}
