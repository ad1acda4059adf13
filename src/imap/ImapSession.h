// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "ImapResponseParser.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QSslSocket;

// A failure of an IMAP session; the text says what went wrong and never holds the password.
class ImapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server answered LOGIN with NO or BAD: trying again with the same password will not help.
class ImapLoginRefused : public ImapError {
 public:
  using ImapError::ImapError;
};

// Limits and trust for IMAP connections. The program uses the defaults; tests and developer
// tools add their own certificate authority and shorten the limits.
struct ImapSettings {
  int connect_timeout_ms = 30000;  // TCP connection and TLS handshake
  int idle_timeout_ms = 60000;     // any wait for the server's next bytes
  // One command's whole answer, however the bytes trickle in: ten times the silence limit,
  // which still carries a message of tens of MB over a slow line.
  int answer_timeout_ms = 600000;
  // Untagged responses kept for one command: a FETCH answered out of step brings a few per
  // outstanding command, a server streaming them without end fails the command.
  int max_untagged = 100000;
  // Bytes of those untagged responses together: room for several of the largest responses.
  qsizetype max_untagged_bytes = qsizetype(1) << 30;
  ImapResponseLimits response_limits;
  // TCP keep-alive after this many seconds of quiet (HostConnection::keep_alive); 0 for none.
  // Sessions that idle for long, as a watch's, find a silently dropped connection with it.
  int keep_alive_s = 0;
  QList<QSslCertificate> extra_ca_certificates;
  // When set, a session runs over the connection this gives, made and secured by the caller,
  // instead of connecting to the account's server: the fuzz targets play a server's bytes
  // through one. The program leaves it empty.
  std::function<std::unique_ptr<QSslSocket>()> connected_socket;
};

// Message sequence numbers, four bytes each: a folder may hold millions.
using MessageNumbers = std::vector<quint32>;

// The outcome of one command: its tagged status and the untagged responses before it.
struct ImapResult {
  QByteArray status;  // "OK", "NO" or "BAD"
  QByteArray code;    // response code of the tagged answer ("READ-ONLY"), or empty
  QByteArray text;    // the tagged answer's text
  std::vector<ImapResponse> untagged;

  bool ok() const { return status == "OK"; }
  // The numbers of the untagged SEARCH responses, in the server's order. Throws ImapError when
  // one holds anything but message numbers: they go back to the server in later commands.
  MessageNumbers search_numbers() const;
};

// One IMAP4rev1 session over implicit TLS, used from one thread, blocking with time limits:
// connect, verify the certificate and host name, check the greeting and capabilities, log in,
// run commands, log out.
class ImapSession {
 public:
  explicit ImapSession(ImapSettings settings = {});
  ~ImapSession();

  // Connects, checks the greeting and capabilities, and logs in with the account's address
  // and password. Throws ImapError; when the server refuses the session on an open
  // connection (greeting, capabilities, LOGIN), it first says LOGOUT if `logout_on_failure`.
  // Capabilities that the greeting announces are not asked for again.
  void open(const Account& account, bool logout_on_failure = false);
  // As open(), then sends `then` together once LOGIN was answered OK; gives their results in
  // order. When the login is refused, nothing of `then` is sent, and it throws as open() does.
  std::vector<ImapResult> open_with(const Account& account, const std::vector<QByteArray>& then,
                                    bool logout_on_failure = false);
  // Whether the server announces `name` ("UIDPLUS") in this state of the session; asks once
  // with CAPABILITY when the login's answer did not tell. Throws like run().
  bool has_capability(const QByteArray& name);
  // Sends one command (without tag) and reads until its tagged answer. Throws ImapError when
  // the connection breaks or goes silent; a NO or BAD answer is in the result.
  ImapResult run(const QByteArray& command);
  // Sends the commands keeping up to `window` of them outstanding, and gives their results in
  // order. Throws like run().
  // When it throws, `*answered` (if given) holds how many commands, from the first, had their
  // tagged answer by then.
  std::vector<ImapResult> run_pipelined(const std::vector<QByteArray>& commands, int window,
                                        std::size_t* answered = nullptr);
  // As run_pipelined(), but hands each command's result to `take` (with the command's index,
  // in order) as soon as its tagged answer is in, rather than keeping every result.
  void run_pipelined_each(const std::vector<QByteArray>& commands, int window,
                          const std::function<void(std::size_t, ImapResult&&)>& take);
  // Sends `prefix`, then `value` as a literal ({N}, waiting for the server's go-ahead unless it
  // takes LITERAL+), then `suffix`, as one command; for values holding CR, LF or non-ASCII.
  ImapResult run_with_literal(const QByteArray& prefix, const QByteArray& value,
                              const QByteArray& suffix = {});
  // The numbers of a SEARCH result, checked against the size of the selected folder (the last
  // "* N EXISTS"). Throws ImapError for a number that cannot be in the folder.
  MessageNumbers numbers_in_folder(const ImapResult& search) const;
  // UIDs that searches found, ascending and each once. Throws ImapError when they are more
  // than the selected folder holds.
  MessageNumbers uids_in_folder(MessageNumbers uids) const;
  // IDLE (RFC 2177): sends it and waits for the server's go-ahead; gives the untagged
  // responses that came before it, none when the server refused IDLE (NO or BAD).
  std::optional<std::vector<ImapResponse>> idle_start();
  // While idling: the next untagged response, or none when `wait_ms` passed without one (no
  // silence limit applies). Throws ImapError when the connection breaks or the server ends the
  // IDLE by itself.
  std::optional<ImapResponse> idle_next(int wait_ms);
  // Ends the IDLE with DONE and reads its tagged answer.
  ImapResult idle_done();
  // The size of the selected folder as the server last announced it.
  std::optional<quint64> folder_size() const { return folder_size_; }
  // LOGOUT, then closes the connection as TLS wants it, within a short bound.
  void logout();
  // Closes the connection without a word (after a failure).
  void close();

  // A value as an RFC 3501 astring: bare when every character allows it, else quoted.
  // Throws ImapError for text holding non-ASCII, NUL, CR or LF.
  static QByteArray astring(const QString& value, const char* what);
  static QByteArray quoted(const QString& value, const char* what);
  // Whether `value` can go in a quoted string: 7-bit, without NUL, CR or LF.
  static bool quotable(const QString& value);

 private:
  // Opens the connection to `host_` (or takes the one the settings give); empty on success,
  // else why not.
  QString connect_to(quint16 port);
  void send(const QByteArray& bytes);
  ImapResponse read_response();
  // Closes and throws ImapError for a wait that ended without bytes, other than a time-out.
  [[noreturn]] void lost_connection();
  // Closes and throws ImapError when the TLS layer failed: it says why a wait ended.
  void end_if_tls_failed();
  // Starts the time limit of the next answer.
  void start_answer();
  // Adds an untagged response to the result of the command it came with; `kept` counts the
  // bytes of that command's untagged responses.
  void keep_untagged(ImapResult& result, qsizetype& kept, ImapResponse&& response);
  void follow_folder_size(const ImapResponse& response);
  // Takes a tagged answer's status, code and text into `result`. Throws ImapError when the
  // answer says neither OK, NO nor BAD: nothing of what follows can be trusted.
  void take_status(ImapResult& result, const ImapResponse& answer);
  // Takes the capabilities of a CAPABILITY response or of a "[CAPABILITY ...]" code.
  void take_capabilities(const QByteArray& list);
  // Takes those of a "[CAPABILITY ...]" response code, if it is one.
  void take_capability_code(const QByteArray& code);
  // Takes those of the untagged CAPABILITY responses among `untagged`.
  void take_capability_responses(const std::vector<ImapResponse>& untagged);
  // Asks with CAPABILITY; the answer replaces what was known, also when it names nothing.
  ImapResult ask_capabilities();
  QByteArray next_tag();

  ImapSettings settings_;
  std::unique_ptr<QSslSocket> socket_;
  std::shared_ptr<const QString> tls_failure_;  // what the TLS layer said when it failed
  ImapResponseParser parser_;
  QString host_;
  QByteArray bye_text_;                // what the server said when it announced the end
  bool literal_plus_ = false;          // the server takes literals without a go-ahead
  QList<QByteArray> capabilities_;     // in capitals
  bool capabilities_current_ = false;  // false after a login that may have changed them
  int tag_counter_ = 0;
  QByteArray idle_tag_;                 // the IDLE command under way, if any
  std::optional<quint64> folder_size_;  // the last "* N EXISTS"
  // When the answer being read has taken too long.
  QDeadlineTimer answer_deadline_{QDeadlineTimer::Forever};
};
