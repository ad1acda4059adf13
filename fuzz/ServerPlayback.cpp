// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerPlayback.h"

#include <cstring>

namespace {

// A connected socket whose server is a list of pieces of bytes. The session uses a socket only
// through QIODevice's and QAbstractSocket's blocking calls, which this answers in memory; the
// TLS layer is never started.
class PlaybackSocket final : public QSslSocket {
 public:
  PlaybackSocket(std::deque<QByteArray> pieces, ServerPlayback::SentHook on_sent)
      : pieces_(std::move(pieces)), on_sent_(std::move(on_sent)) {
    // No connection is ever made, so the open mode and the connected state are set by hand.
    // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, so reads go to
    // readData().
    setOpenMode(QIODevice::ReadWrite | QIODevice::Unbuffered);
    setSocketState(QAbstractSocket::ConnectedState);
  }
  // The base destructor aborts a socket that is still connected; ended here, it is already
  // unconnected by then.
  ~PlaybackSocket() override { end(QAbstractSocket::UnknownSocketError, {}); }

  qint64 bytesAvailable() const override {
    return QIODevice::bytesAvailable() + (received_.size() - read_);
  }
  qint64 bytesToWrite() const override { return 0; }
  bool waitForReadyRead(int) override {
    if (state() != QAbstractSocket::ConnectedState) return false;
    // Unread bytes count as an answer before a new piece is taken, so replacing received_ below
    // drops nothing. With "a\n" and "b\n" queued, two waits without a read leave "b\n" in the
    // queue.
    if (bytesAvailable() > 0) return true;
    if (pieces_.empty()) {
      end(QAbstractSocket::RemoteHostClosedError,
          QStringLiteral("The remote host closed the connection"));
      return false;
    }
    received_ = std::move(pieces_.front());
    read_ = 0;
    pieces_.pop_front();
    return true;
  }
  bool waitForBytesWritten(int) override { return state() == QAbstractSocket::ConnectedState; }

 protected:
  qint64 readData(char* data, qint64 max) override {
    const qint64 n = std::min(max, qint64(received_.size() - read_));
    // While connected, 0 means nothing has arrived yet and the caller may wait again; -1 is kept
    // for a connection that has ended.
    if (n == 0 && state() != QAbstractSocket::ConnectedState) return -1;
    std::memcpy(data, received_.constData() + read_, std::size_t(n));
    read_ += n;
    return n;
  }
  qint64 writeData(const char* data, qint64 size) override {
    if (state() != QAbstractSocket::ConnectedState) return -1;
    if (on_sent_) on_sent_(QByteArrayView(data, size));
    return size;
  }

 private:
  void end(QAbstractSocket::SocketError error, const QString& text) {
    // The first end wins: destroying the socket after the remote close keeps that error and its
    // text.
    if (state() == QAbstractSocket::UnconnectedState) return;
    setSocketError(error);
    if (!text.isEmpty()) setErrorString(text);
    setSocketState(QAbstractSocket::UnconnectedState);
  }

  std::deque<QByteArray> pieces_;
  ServerPlayback::SentHook on_sent_;
  QByteArray received_;  // the piece being read
  qsizetype read_ = 0;
};

}  // namespace

ServerPlayback::ServerPlayback(QByteArrayView answers, SentHook on_sent)
    : on_sent_(std::move(on_sent)) {
  for (qsizetype start = 0; start < answers.size();) {
    const qsizetype lf = answers.indexOf('\n', start);
    const qsizetype end = lf < 0 ? answers.size() : lf + 1;
    // Copied, so the caller's bytes need not outlive this object. "a\nb" becomes "a\n" and "b";
    // empty answers give no line.
    lines_.push_back(answers.sliced(start, end - start).toByteArray());
    start = end;
  }
}

std::unique_ptr<QSslSocket> ServerPlayback::connect() {
  std::lock_guard lock(mutex_);
  // The exchange under the lock leaves an empty list, so two threads cannot both get the lines.
  // The hook is copied instead, so it also sees what later connections send.
  return std::make_unique<PlaybackSocket>(std::exchange(lines_, {}), on_sent_);
}
