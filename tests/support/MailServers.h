// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DovecotMailbox.h"
#include "ImapMailbox.h"

#include <gtest/gtest.h>
#include <memory>

// Every IMAP server of scripts/testenv, for tests that run once on each:
//   INSTANTIATE_TEST_SUITE_P(, Suite, testing::ValuesIn(MAIL_SERVERS), mail_server_case_name);
inline constexpr MailServer MAIL_SERVERS[] = {MailServer::Dovecot, MailServer::Cyrus,
                                              MailServer::Courier};

inline std::string mail_server_case_name(const testing::TestParamInfo<MailServer>& info) {
  return server_name(info.param);
}

// A fresh mailbox on `server`.
inline std::unique_ptr<TestMailbox> mailbox_on(MailServer server) {
  if (server == MailServer::Dovecot) return std::make_unique<DovecotMailbox>();
  return std::make_unique<ImapMailbox>(server);
}

// Outside scripts/testenv a test of the servers skips. Inside it, every server must be there:
// scripts/testenv fails when one does not start, and a test finding one missing fails too.
#define REQUIRE_MAIL_SERVER(server)                                                  \
  do {                                                                               \
    if (!TestMailbox::available()) GTEST_SKIP() << "run under scripts/testenv";      \
    const QByteArray port_variable =                                                 \
        (server) == MailServer::Dovecot                                              \
            ? QByteArray("IMAPS_PORT")                                               \
            : QByteArray(server_name(server)).toUpper() + "_IMAPS_PORT";             \
    ASSERT_FALSE(qEnvironmentVariableIsEmpty(port_variable.constData()))             \
        << server_name(server) << " is not running: " << port_variable.toStdString() \
        << " is not set";                                                            \
  } while (false)
