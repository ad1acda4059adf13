// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the developer tools take their command lines and read their files, in one form for all of
// them. Options are long ("--name VALUE"); "--help" or "-h" prints the usage on stdout and exits
// 0; a command line a tool cannot take prints what is wrong and the usage lines on stderr and
// exits 2; a failure prints its text on stderr and exits 1. A file that cannot be read is named
// with the system's own words for the reason.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

// One line of a tool's option list: "--ca CAFILE" and what it does. A '\n' in `text` starts a
// further line in the same column.
struct ToolOption {
  const char* names;
  const char* text;
};

// Everything --help prints, in the order printed.
struct ToolUsage {
  const char* name;      // "mail-fetch"
  const char* synopsis;  // "usage: mail-fetch …" lines, each ending in '\n'
  const char* about;     // what the tool does, a few lines ending in '\n'
  std::vector<ToolOption> options;
  const char* exit_status;  // a line or two, ending in '\n'
};

// The options the tools share, in the same words everywhere.
inline const ToolOption ACCOUNT_OPTION{
    "--account FILE", "the account, one JSON object in the accounts-file\nform with its password"};
inline const ToolOption CA_OPTION{
    "--ca CAFILE", "also trusts the certificate authorities in CAFILE\n(PEM), for this run only"};
inline const ToolOption HELP_OPTION{"-h, --help", "prints this help and exits"};

inline bool is_help_option(const QString& arg) {
  return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

// The whole help text: synopsis, what the tool does, the options in one aligned column, and
// the exit status.
inline QByteArray tool_help_text(const ToolUsage& usage) {
  std::size_t width = 0;
  for (const ToolOption& option : usage.options) width = std::max(width, std::strlen(option.names));
  const QByteArray indent(qsizetype(width) + 4, ' ');
  QByteArray text = QByteArray(usage.synopsis) + '\n' + usage.about + '\n';
  for (const ToolOption& option : usage.options) {
    text += QByteArray("  ") + QByteArray(option.names).leftJustified(qsizetype(width) + 2) +
            QByteArray(option.text).replace("\n", "\n" + indent) + '\n';
  }
  return text + '\n' + usage.exit_status;
}

// --help: the help on stdout; gives the exit status 0.
inline int print_tool_help(const ToolUsage& usage) {
  const QByteArray text = tool_help_text(usage);
  std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
  return 0;
}

// A command line the tool cannot take: "NAME: WHAT", the synopsis and where to learn more on
// stderr; gives the exit status 2.
inline int tool_usage_error(const ToolUsage& usage, const QString& what) {
  std::fprintf(stderr, "%s: %s\n%sTry '%s --help' for more.\n", usage.name,
               what.toUtf8().constData(), usage.synopsis, usage.name);
  return 2;
}

// Why a file that holds a password must not be used: it is another user's, or others may read
// it or change it (as ssh treats a private key). Empty when it is the user's and only theirs.
inline QString tool_secret_file_problem(const QString& path, const struct stat& st) {
  if (st.st_uid != geteuid())
    return QStringLiteral(
               "%1 holds a password, and it belongs to another user (uid %2); it was not used")
        .arg(path)
        .arg(st.st_uid);
  if ((st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) == 0) return {};
  return QStringLiteral(
             "%1 holds a password, and users other than its owner may read or change it "
             "(mode %2); it was not used. Make it readable by its owner alone: chmod 600 %1")
      .arg(path, QString::number(st.st_mode & 07777, 8).rightJustified(4, u'0'));
}

// The bytes of the file at `path` into `data`. Gives the error text, or none: "cannot read
// PATH: REASON", the reason in the system's own words (strerror), also for a directory, where
// QFile would give words of its own. `holds_secret` refuses a file that others can read or
// change (tool_secret_file_problem), checked on the file that was opened.
inline QString read_tool_file(const QString& path, QByteArray& data, bool holds_secret = false) {
  const auto failed = [&path](int error) {
    return QStringLiteral("cannot read %1: %2")
        .arg(path, QString::fromLocal8Bit(std::system_category().message(error)));
  };
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  if (holds_secret) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      return failed(error);
    }
    // A directory is told as the read below tells it.
    if (const QString problem = tool_secret_file_problem(path, st);
        S_ISREG(st.st_mode) && !problem.isEmpty()) {
      ::close(fd);
      return problem;
    }
  }
  data.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      data.append(buffer, qsizetype(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      const int error = errno;
      ::close(fd);
      return failed(error);
    }
  }
  ::close(fd);
  return {};
}
