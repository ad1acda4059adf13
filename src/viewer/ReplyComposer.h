// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "EmailRecord.h"
#include "ItemStore.h"
#include "SendOutcome.h"

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class ThemedButton;
class ViewerHost;

// The reply block of a message viewer: To and BCC fields, the reply text, Send and Cancel.
// Built hidden with the viewer; "↩️ Reply" shows it with a fresh quote of the message. A send
// runs on a worker thread and reports back through the host's UI task queue.
class ReplyComposer : public QWidget {
  Q_OBJECT

 public:
  struct Callbacks {
    std::function<void()> show_block;   // places the block under the body
    std::function<void()> hide_block;   // takes it out again
    std::function<void()> replied;      // a reply from here was sent: the badge goes on
    std::function<void()> pick_bcc;     // "📋 Pick"
    std::function<bool()> viewer_open;  // false once the viewer is closing
  };

  ReplyComposer(QWidget* parent, ViewerHost& host, EmailRecord record, Account account,
                ItemRef item, Callbacks callbacks);

  // The To field's first text: the address in the sender's angle brackets, else the trimmed
  // sender when it holds "@", else the sender as it is.
  static QString _extract_reply_address(const QString& from);
  // The reply area's text on showing: three empty lines, the original's From and Date, a rule,
  // and its body quoted with "> ".
  static QString reply_template(const EmailRecord& record);

  // Where a window whose top edge is near the screen's bottom goes when the composer opens:
  // 780 x 780, its left edge kept, its top at the larger of 10 and the screen height minus
  // 820. None when the window stays as it is.
  static std::optional<QRect> grown_frame(const QRect& frame, int screen_height);
  // The reply area's text as written, non-breaking spaces included.
  QString reply_text_as_written() const;

  void _show_reply();
  void _hide_reply();
  void _send_reply();
  void _on_send_success(int bcc_count);
  // Some recipients refused, some not: a warning box lists the refused ones; the message
  // counts as replied when its To address was among those accepted.
  void _on_send_partly_sent(const SendOutcome& outcome);
  void _on_send_error(const QString& error);

  bool reply_visible = false;
  QLineEdit* reply_to_entry = nullptr;
  QLineEdit* bcc_entry = nullptr;
  QPlainTextEdit* reply_text = nullptr;
  ThemedButton* send_btn = nullptr;
  QLabel* status_label = nullptr;

 private:
  // A send whose viewer has closed failed: the main window's status line and an error box
  // owned by it name the reply by its subject and recipient.
  static void report_failure_without_viewer(ViewerHost& host, const QString& subject,
                                            const QString& to, const QString& error);
  struct SentReply {
    QString subject, to, message_id;
    ItemRef item;
  };
  // The same for a reply that some of its recipients refused, marked replied as in the viewer.
  static void report_partly_sent_without_viewer(ViewerHost& host, const SentReply& reply,
                                                const SendOutcome& outcome);
  static bool to_accepted(const SendOutcome& outcome) {
    return !outcome.recipients.isEmpty() && outcome.recipients.first().accepted;
  }
  static constexpr qsizetype MAX_REFUSAL_LINES = 10;
  QWidget* build_address_rows();
  QWidget* build_writing_area();  // the text and the button row, the scroll bar beside both
  QWidget* build_button_row();

  ViewerHost& host_;
  const EmailRecord record_;
  const Account account_;
  const ItemRef item_;
  Callbacks callbacks_;
};
