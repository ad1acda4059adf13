// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImapSession.h"

#include "HostConnection.h"
#include "TlsFailure.h"

#include <QSslSocket>
#include <algorithm>
#include <deque>
#include <limits>
#include <optional>

namespace {

bool atom_char(QChar ch) {
  const char16_t u = ch.unicode();
  return u > 0x20 && u < 0x7F && u != '(' && u != ')' && u != '{' && u != '%' && u != '*' &&
         u != '"' && u != '\\';
}

// An RFC 3501 nz-number: 1 to 4294967295 in decimal digits, no leading zero.
std::optional<quint32> nz_number(QByteArrayView word) {
  if (word.isEmpty() || word.size() > 10 || word.front() == '0') return std::nullopt;
  quint64 value = 0;
  for (char ch : word) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + quint64(ch - '0');
  }
  if (value > std::numeric_limits<quint32>::max()) return std::nullopt;
  return quint32(value);
}

// A few bytes of what the server sent, fit for an error text.
std::string excerpt(QByteArrayView word) {
  std::string out;
  for (char ch : word.first(std::min<qsizetype>(word.size(), 20)))
    out += ch > 0x20 && ch < 0x7F ? ch : '?';
  return word.size() > 20 ? out + "..." : out;
}

// A response line as an error text shows it: printable ASCII, at most 20 characters.
std::string shown_line(const QByteArray& line) {
  std::string out;
  const QByteArray trimmed = line.trimmed();
  for (char ch : trimmed.first(std::min<qsizetype>(trimmed.size(), 20)))
    out += ch >= 0x20 && ch < 0x7F ? ch : '?';
  return trimmed.size() > 20 ? out + "..." : out;
}

// Appends the numbers of `words` (separated by spaces) to `out`; throws for anything else.
void append_numbers(QByteArrayView words, MessageNumbers& out) {
  out.reserve(out.size() + std::size_t(words.count(' ')) + 1);
  qsizetype pos = 0;
  while (pos < words.size()) {
    qsizetype end = pos;
    while (end < words.size() && words[end] != ' ' && words[end] != '\t') ++end;
    if (end > pos) {
      const QByteArrayView word = words.sliced(pos, end - pos);
      const auto n = nz_number(word);
      if (!n)
        throw ImapError("the IMAP server's SEARCH answer holds \"" + excerpt(word) +
                        "\", which is not a message number");
      out.push_back(*n);
    }
    pos = end + 1;
  }
}

}  // namespace

MessageNumbers ImapResult::search_numbers() const {
  MessageNumbers numbers;
  for (const ImapResponse& r : untagged)
    if (r.untagged() && r.first_word() == "SEARCH")  // the line starts with "* SEARCH"
      append_numbers(QByteArrayView(r.line).sliced(8), numbers);
  return numbers;
}

ImapSession::ImapSession(ImapSettings settings)
    : settings_(std::move(settings)), parser_(settings_.response_limits) {}

ImapSession::~ImapSession() { close(); }

// An RFC 3501 quoted string carries every 7-bit character but NUL, CR and LF.
bool ImapSession::quotable(const QString& value) {
  for (QChar ch : value)
    if (ch.unicode() > 0x7F || ch.unicode() == 0 || ch == QLatin1Char('\r') ||
        ch == QLatin1Char('\n'))
      return false;
  return true;
}

QByteArray ImapSession::quoted(const QString& value, const char* what) {
  if (!quotable(value))
    throw ImapError(std::string("the ") + what +
                    " holds characters that cannot be sent to an IMAP server");
  QByteArray out = "\"";
  for (QChar ch : value) {
    if (ch == QLatin1Char('"') || ch == QLatin1Char('\\')) out.append('\\');
    out.append(char(ch.unicode()));
  }
  return out + '"';
}

QByteArray ImapSession::astring(const QString& value, const char* what) {
  if (!value.isEmpty() && std::all_of(value.begin(), value.end(), atom_char))
    return value.toLatin1();
  return quoted(value, what);
}

QByteArray ImapSession::next_tag() {
  return "A" + QByteArray::number(++tag_counter_).rightJustified(4, '0');
}

void ImapSession::open(const Account& account, bool logout_on_failure) {
  open_with(account, {}, logout_on_failure);
}

std::vector<ImapResult> ImapSession::open_with(const Account& account,
                                               const std::vector<QByteArray>& then,
                                               bool logout_on_failure) {
  capabilities_.clear();
  capabilities_current_ = false;
  literal_plus_ = false;
  bool ok = false;
  const int port = account.imap_port.trimmed().toInt(&ok);
  if (!ok || port < 0 || port > 65535)
    throw ImapError("the IMAP port \"" + account.imap_port.toStdString() +
                    "\" is not a number from 0 to 65535");
  // Both go out on the wire: refuse them before anything is sent.
  const QByteArray user = astring(account.email, "address");
  const QByteArray password = quoted(account.password, "password");

  host_ = account.imap_server;
  const QString failure = connect_to(quint16(port));
  if (!failure.isEmpty()) {
    const bool plain_text = HostConnection::answered_in_plain_text(*socket_);
    close();
    if (plain_text)
      throw ImapError(HostConnection::plain_text_port(
                          host_, quint16(port), QStringLiteral("IMAP over TLS is usually 993"))
                          .toStdString());
    // One arg() call: a host name holding "%2" must not take the port's place.
    throw ImapError(QStringLiteral("cannot open a secure connection to %1:%2: %3")
                        .arg(host_, QString::number(port), failure)
                        .toStdString());
  }
  tls_failure_ = TlsFailure::watch(*socket_);

  // A session refused on an open connection ends with LOGOUT when the caller asks for it.
  const auto refuse = [&](const std::string& why, bool login = false) {
    if (logout_on_failure) {
      try {
        run("LOGOUT");
      } catch (const ImapError&) {  // the refusal is what counts
      }
    }
    close();
    if (login) throw ImapLoginRefused(why);
    throw ImapError(why);
  };
  const auto speaks_imap4rev1 = [&] {
    return capabilities_.contains("IMAP4REV1") || capabilities_.contains("IMAP4");
  };
  start_answer();
  const ImapResponse greeting = read_response();
  if (!greeting.untagged() || greeting.first_word() != "OK")
    refuse("the server's greeting is not OK: " + greeting.line.left(200).toStdString());
  // A greeting that carries the capabilities saves asking for them.
  take_capability_code(greeting.code());
  if (!speaks_imap4rev1()) {
    const ImapResult caps = ask_capabilities();
    if (!caps.ok() || !speaks_imap4rev1()) refuse("the server does not speak IMAP4rev1");
  }
  literal_plus_ = capabilities_.contains("LITERAL+");

  // LOGIN goes alone, and nothing follows it before its answer: a server may hand the
  // connection to another process once the user is in and drop what came with LOGIN
  // (Courier's login does), and counts what came behind a refused one as violations.
  const ImapResult login = run("LOGIN " + user + ' ' + password);
  if (!login.ok())
    refuse(login.text.isEmpty() ? std::string("login refused") : login.text.toStdString(), true);
  // A login may change what the server offers: its answer or an untagged response tells,
  // else has_capability() asks. What the answer lists is only read for later questions:
  // Cyrus names LOGINDISABLED in the OK of a login that worked.
  capabilities_current_ = false;
  capabilities_.clear();
  take_capability_responses(login.untagged);
  take_capability_code(login.code);
  if (then.empty()) return {};
  return run_pipelined(then, int(then.size()));
}

QString ImapSession::connect_to(quint16 port) {
  if (settings_.connected_socket) {
    socket_ = settings_.connected_socket();
    return socket_ ? QString() : QStringLiteral("no connection was given");
  }
  socket_ = HostConnection::verifying_socket(settings_.extra_ca_certificates);
  const QString failure =
      HostConnection::open(*socket_, host_, port, true, settings_.connect_timeout_ms);
  if (failure.isEmpty()) HostConnection::keep_alive(*socket_, settings_.keep_alive_s);
  return failure;
}

void ImapSession::take_capabilities(const QByteArray& list) {
  capabilities_.clear();
  for (const QByteArray& word : list.toUpper().split(' '))
    if (!word.isEmpty()) capabilities_ << word;
  capabilities_current_ = true;
}

void ImapSession::take_capability_code(const QByteArray& code) {
  if (code.toUpper().startsWith("CAPABILITY ")) take_capabilities(code.mid(11));
}

void ImapSession::take_capability_responses(const std::vector<ImapResponse>& untagged) {
  for (const ImapResponse& r : untagged)
    if (r.first_word() == "CAPABILITY") take_capabilities(r.text());
}

ImapResult ImapSession::ask_capabilities() {
  capabilities_.clear();
  ImapResult caps = run("CAPABILITY");
  take_capability_responses(caps.untagged);
  capabilities_current_ = true;  // also when the server would not say: asked once
  return caps;
}

bool ImapSession::has_capability(const QByteArray& name) {
  if (!capabilities_current_) ask_capabilities();
  return capabilities_.contains(name.toUpper());
}

void ImapSession::end_if_tls_failed() {
  if (!tls_failure_ || tls_failure_->isEmpty()) return;
  const std::string why =
      "the TLS connection to the IMAP server failed: " + tls_failure_->toStdString();
  close();
  throw ImapError(why);
}

void ImapSession::send(const QByteArray& bytes) {
  end_if_tls_failed();
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
    throw ImapError("the connection to the IMAP server is closed");
  socket_->write(bytes);
  while (socket_->bytesToWrite() > 0) {
    if (!socket_->waitForBytesWritten(settings_.idle_timeout_ms)) {
      end_if_tls_failed();
      const QString reason = socket_->error() == QAbstractSocket::SocketTimeoutError
                                 ? QStringLiteral("the server took no data for %1 seconds")
                                       .arg(settings_.idle_timeout_ms / 1000.0)
                                 : socket_->errorString();
      close();
      throw ImapError("sending to the IMAP server failed: " + reason.toStdString());
    }
  }
}

ImapResponse ImapSession::read_response() {
  for (;;) {
    try {
      if (auto response = parser_.next()) {
        follow_folder_size(*response);
        return std::move(*response);
      }
    } catch (const ImapProtocolError& e) {
      close();
      throw ImapError(std::string("the IMAP server's answer cannot be read: ") + e.what());
    }
    if (!socket_) throw ImapError("the connection to the IMAP server is closed");
    // The silence limit starts again with every byte; the answer's limit does not, so a server
    // trickling its answer cannot hold the worker for ever.
    const qint64 left = answer_deadline_.remainingTime();  // -1: no limit
    if (left == 0) {
      close();
      throw ImapError(QStringLiteral("the IMAP server did not complete its answer within %1 "
                                     "seconds")
                          .arg(settings_.answer_timeout_ms / 1000.0)
                          .toStdString());
    }
    const int wait = left < 0 ? settings_.idle_timeout_ms
                              : int(std::min<qint64>(left, settings_.idle_timeout_ms));
    if (socket_->bytesAvailable() == 0 && !socket_->waitForReadyRead(wait)) {
      end_if_tls_failed();
      const bool timed_out = socket_->error() == QAbstractSocket::SocketTimeoutError;
      // A wait shorter than the silence limit ended at the answer's limit: said above.
      if (timed_out && wait < settings_.idle_timeout_ms) continue;
      if (!timed_out) lost_connection();
      close();
      throw ImapError(QStringLiteral("the IMAP server did not answer within %1 seconds")
                          .arg(settings_.idle_timeout_ms / 1000.0)
                          .toStdString());
    }
    end_if_tls_failed();  // also when the failure came with the last readable bytes
    parser_.feed(socket_->readAll());
  }
}

void ImapSession::lost_connection() {
  close();
  if (!bye_text_.isNull())
    throw ImapError("the IMAP server closed the session: " + bye_text_.toStdString());
  throw ImapError("the connection to the IMAP server was lost");
}

void ImapSession::start_answer() { answer_deadline_ = QDeadlineTimer(settings_.answer_timeout_ms); }

void ImapSession::keep_untagged(ImapResult& result, qsizetype& kept, ImapResponse&& response) {
  // BYE answers LOGOUT; anywhere else the connection ends next, and the read says so.
  if (response.first_word() == "BYE") bye_text_ = response.text();
  if (result.untagged.size() >= std::size_t(std::max(settings_.max_untagged, 0))) {
    close();
    throw ImapError(QStringLiteral("the IMAP server sent more than %1 untagged responses to one "
                                   "command")
                        .arg(settings_.max_untagged)
                        .toStdString());
  }
  kept += response.line.size();
  for (const QByteArray& literal : response.literals) kept += literal.size();
  if (kept > settings_.max_untagged_bytes) {
    close();
    throw ImapError("the IMAP server sent more than " +
                    ImapResponseParser::size_text(settings_.max_untagged_bytes) +
                    " of untagged responses to one command");
  }
  result.untagged.push_back(std::move(response));
}

// A SEARCH answer lists up to one number per message of the folder on one line, so the line
// limit follows the size the server announces ("* 170000 EXISTS"), at SELECT and later.
void ImapSession::follow_folder_size(const ImapResponse& response) {
  if (!response.untagged() || response.second_word() != "EXISTS") return;
  bool ok = false;
  const quint64 messages = response.first_word().toULongLong(&ok);
  if (!ok) return;
  folder_size_ = messages;
  parser_.set_search_max_line(ImapResponseParser::max_line_for_folder(messages));
}

MessageNumbers ImapSession::numbers_in_folder(const ImapResult& search) const {
  MessageNumbers numbers = search.search_numbers();
  if (!folder_size_) return numbers;
  // A folder of N messages has the numbers 1 to N: anything else is the server's fault, and
  // a list longer than the folder would only make work without end.
  const auto beyond =
      std::find_if(numbers.begin(), numbers.end(), [&](quint32 n) { return n > *folder_size_; });
  if (beyond != numbers.end())
    throw ImapError(QStringLiteral("the IMAP server's SEARCH answer names message %1 of a "
                                   "folder of %2")
                        .arg(*beyond)
                        .arg(*folder_size_)
                        .toStdString());
  if (numbers.size() > *folder_size_)
    throw ImapError(QStringLiteral("the IMAP server's SEARCH answer lists %1 messages of a "
                                   "folder of %2")
                        .arg(numbers.size())
                        .arg(*folder_size_)
                        .toStdString());
  return numbers;
}

MessageNumbers ImapSession::uids_in_folder(MessageNumbers uids) const {
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  if (folder_size_ && uids.size() > *folder_size_)
    throw ImapError(QStringLiteral("the IMAP server's SEARCH answer lists %1 messages of a "
                                   "folder of %2")
                        .arg(uids.size())
                        .arg(*folder_size_)
                        .toStdString());
  return uids;
}

ImapResult ImapSession::run(const QByteArray& command) {
  return run_pipelined({command}, 1).front();
}

std::vector<ImapResult> ImapSession::run_pipelined(const std::vector<QByteArray>& commands,
                                                   int window, std::size_t* answered) {
  std::vector<ImapResult> results(commands.size());
  std::size_t taken = 0;  // results come in order: the answered ones are the first
  try {
    run_pipelined_each(commands, window, [&](std::size_t index, ImapResult&& result) {
      results[index] = std::move(result);
      ++taken;
    });
  } catch (...) {
    if (answered) *answered = taken;
    throw;
  }
  return results;
}

void ImapSession::run_pipelined_each(const std::vector<QByteArray>& commands, int window,
                                     const std::function<void(std::size_t, ImapResult&&)>& take) {
  struct Outstanding {
    QByteArray tag;
    std::size_t index = 0;
    bool answered = false;
    ImapResult result;
    qsizetype kept = 0;  // bytes of its untagged responses
  };
  // In sending order; the first is never answered: answered ones leave from the front.
  std::deque<Outstanding> outstanding;
  std::size_t sent = 0;
  window = std::max(1, window);
  start_answer();
  while (sent < commands.size() || !outstanding.empty()) {
    QByteArray batch;
    while (sent < commands.size() && int(outstanding.size()) < window) {
      const QByteArray tag = next_tag();
      batch += tag + ' ' + commands[sent] + "\r\n";
      outstanding.push_back(
          {.tag = tag, .index = sent++, .answered = false, .result = {}, .kept = 0});
    }
    if (!batch.isEmpty()) send(batch);
    ImapResponse response = read_response();
    if (response.untagged()) {
      keep_untagged(outstanding.front().result, outstanding.front().kept, std::move(response));
      continue;
    }
    if (response.tag == "+") continue;  // no literal of ours waits for it
    // Tagged answers come in order for the commands we pipeline.
    const auto it = std::find_if(outstanding.begin(), outstanding.end(), [&](const auto& o) {
      return !o.answered && o.tag == response.tag;
    });
    if (it == outstanding.end()) {
      close();
      throw ImapError("the IMAP server answered a command that was not sent");
    }
    it->answered = true;
    take_status(it->result, response);
    start_answer();  // the next answer has the whole time again
    while (!outstanding.empty() && outstanding.front().answered) {
      Outstanding done = std::move(outstanding.front());
      outstanding.pop_front();
      take(done.index, std::move(done.result));
    }
  }
}

ImapResult ImapSession::run_with_literal(const QByteArray& prefix, const QByteArray& value,
                                         const QByteArray& suffix) {
  const QByteArray tag = next_tag();
  const QByteArray size = QByteArray::number(value.size());
  start_answer();
  if (literal_plus_) {
    send(tag + ' ' + prefix + " {" + size + "+}\r\n" + value + suffix + "\r\n");
  } else {
    send(tag + ' ' + prefix + " {" + size + "}\r\n");
    for (;;) {
      ImapResponse response = read_response();
      if (response.tag == "+") break;
      if (response.tag == tag) {  // refused before the literal
        ImapResult refused;
        take_status(refused, response);
        return refused;
      }
    }
    send(value + suffix + "\r\n");
    start_answer();
  }
  ImapResult result;
  qsizetype kept = 0;
  for (;;) {
    ImapResponse response = read_response();
    if (response.untagged()) {
      keep_untagged(result, kept, std::move(response));
      continue;
    }
    if (response.tag != tag) continue;
    take_status(result, response);
    return result;
  }
}

void ImapSession::take_status(ImapResult& result, const ImapResponse& answer) {
  result.status = answer.first_word();
  if (result.status != "OK" && result.status != "NO" && result.status != "BAD") {
    close();
    throw ImapError("the IMAP server's answer cannot be read: \"" + shown_line(answer.line) +
                    "\" is not an OK, NO or BAD answer");
  }
  result.code = answer.code();
  // The text goes into error texts, which a NUL (never part of IMAP's text) would cut short,
  // to nothing when it comes first.
  result.text = answer.text().replace('\0', '?');
}

std::optional<std::vector<ImapResponse>> ImapSession::idle_start() {
  idle_tag_ = next_tag();
  start_answer();
  send(idle_tag_ + " IDLE\r\n");
  ImapResult before;
  qsizetype kept = 0;
  for (;;) {
    ImapResponse response = read_response();
    if (response.tag == "+") return std::move(before.untagged);
    if (response.untagged()) {
      keep_untagged(before, kept, std::move(response));
      continue;
    }
    if (response.tag != idle_tag_) {
      close();
      throw ImapError("the IMAP server answered a command that was not sent");
    }
    ImapResult refused;
    take_status(refused, response);  // throws for an answer that is none of OK, NO, BAD
    idle_tag_.clear();
    if (refused.ok()) throw ImapError("the IMAP server ended IDLE before it began");
    return std::nullopt;
  }
}

std::optional<ImapResponse> ImapSession::idle_next(int wait_ms) {
  const QDeadlineTimer deadline(std::max(wait_ms, 0));
  for (;;) {
    std::optional<ImapResponse> response;
    try {
      response = parser_.next();
    } catch (const ImapProtocolError& e) {
      close();
      throw ImapError(std::string("the IMAP server's answer cannot be read: ") + e.what());
    }
    if (response) {
      follow_folder_size(*response);
      if (response->untagged()) {
        if (response->first_word() == "BYE") bye_text_ = response->text();
        return response;
      }
      // Only DONE ends an IDLE: a tagged answer or a go-ahead now is the server's own doing.
      close();
      throw ImapError("the IMAP server ended IDLE: \"" + shown_line(response->line) + '"');
    }
    if (!socket_) throw ImapError("the connection to the IMAP server is closed");
    const qint64 left = deadline.remainingTime();
    if (left == 0) return std::nullopt;
    if (socket_->bytesAvailable() == 0 && !socket_->waitForReadyRead(int(left))) {
      end_if_tls_failed();
      if (socket_->error() == QAbstractSocket::SocketTimeoutError &&
          socket_->state() == QAbstractSocket::ConnectedState)
        return std::nullopt;
      lost_connection();
    }
    end_if_tls_failed();
    parser_.feed(socket_->readAll());
  }
}

ImapResult ImapSession::idle_done() {
  const QByteArray tag = std::exchange(idle_tag_, QByteArray());
  start_answer();
  send("DONE\r\n");
  ImapResult result;
  qsizetype kept = 0;
  for (;;) {
    ImapResponse response = read_response();
    if (response.untagged()) {
      keep_untagged(result, kept, std::move(response));
      continue;
    }
    if (response.tag == "+") continue;
    if (response.tag != tag) {
      close();
      throw ImapError("the IMAP server answered a command that was not sent");
    }
    take_status(result, response);
    return result;
  }
}

void ImapSession::logout() {
  if (!socket_) return;
  const ImapResult result = run("LOGOUT");
  HostConnection::close_orderly(*socket_);
  close();
  if (result.status == "BAD") throw ImapError("LOGOUT failed: " + result.text.toStdString());
}

void ImapSession::close() {
  parser_ = ImapResponseParser(
      settings_.response_limits);  // nothing of this connection's answers is left over
  folder_size_.reset();
  tls_failure_.reset();
  if (!socket_) return;
  socket_->abort();
  socket_.reset();
}
