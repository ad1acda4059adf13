// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <string_view>

// One mail account, as one row of the accounts table. Every field but `select` is text;
// ports are turned into numbers only when a connection opens.
struct Account {
  bool select = false;
  QString email;
  QString password;
  QString smtp_server;
  QString smtp_port;
  QString imap_server;
  QString imap_port;
  QString enabled;
  QString last_checked;

  // A row counts as an account only when it has an address.
  bool has_address() const { return !email.trimmed().isEmpty(); }
  // Whether the check run reads this account: "yes" in any letter case.
  bool is_enabled() const {
    return enabled.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
  }

  // Text fields by their key ("email", "smtp_port", ...); `select` reads as "1" or "0".
  QString text(std::string_view key) const;
  void set_text(std::string_view key, const QString& value);

  bool operator==(const Account&) const = default;
};

// Whether the text holds a control character (U+0000 to U+001F, U+007F to U+009F). No address
// holds one, and the secret store takes its user names as C strings, which end at a NUL.
bool holds_control_character(QStringView text);
// The text without its control characters: what a single-line entry takes of typed or pasted
// text.
QString without_control_characters(QStringView text);

// Host names a new row starts with.
inline const QString DEFAULT_SMTP_SERVER = QStringLiteral("smtp.gmail.com");
inline const QString DEFAULT_IMAP_SERVER = QStringLiteral("imap.gmail.com");

// The values of a new row; copy it for each new record.
inline const Account DEFAULTS{.select = false,
                              .email = {},
                              .password = {},
                              .smtp_server = DEFAULT_SMTP_SERVER,
                              .smtp_port = QStringLiteral("587"),
                              .imap_server = DEFAULT_IMAP_SERVER,
                              .imap_port = QStringLiteral("993"),
                              .enabled = QStringLiteral("Yes"),
                              .last_checked = {}};

// One column of a grid: the record field it shows, its header, minimum width and its share
// of extra width.
struct ColumnDef {
  std::string_view key;
  std::string_view label;
  int width;
  int weight;
};

// The accounts grid's columns, in the order of the members in the accounts file.
inline constexpr std::array<ColumnDef, 9> COLUMNS{{
    {"select", "✔", 40, 0},
    {"email", "Email", 220, 3},
    {"password", "Password", 140, 2},
    {"smtp_server", "SMTP Server", 160, 2},
    {"smtp_port", "SMTP Port", 75, 0},
    {"imap_server", "IMAP Server", 160, 2},
    {"imap_port", "IMAP Port", 75, 0},
    {"enabled", "Enabled", 70, 0},
    {"last_checked", "Last Checked", 160, 1},
}};

// The accounts file, in the working directory.
inline const QString CONFIG_FILE = QStringLiteral("email_accounts.json");
