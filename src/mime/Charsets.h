// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Bytes in a named character set to text. Each undecodable byte sequence becomes one U+FFFD.
// Gives none when the name is not a character set the converters know.
std::optional<QString> decode_charset(const QByteArray& bytes, const QString& charset);

// UTF-8 with replacement; never fails.
QString decode_utf8(const QByteArray& bytes);
