#pragma once

#include "Account.h"
#include "EmailRecord.h"
#include "ItemStore.h"

#include <QPointer>
#include <QWidget>
#include <functional>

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
    std::function<void()> show_block;  // places the block under the body
    std::function<void()> hide_block;  // takes it out again
    std::function<void()> replied;     // a reply from here was sent: the badge goes on
    std::function<void()> pick_bcc;    // "📋 Pick"
  };

  ReplyComposer(QWidget* parent, ViewerHost& host, EmailRecord record, Account account,
                ItemRef item, Callbacks callbacks);

  // The To field's first text: the address in the sender's angle brackets, else the trimmed
  // sender when it holds "@", else the sender as it is.
  static QString _extract_reply_address(const QString& from);
  // The reply area's text on showing: three empty lines, the original's From and Date, a rule,
  // and its body quoted with "> ".
  static QString reply_template(const EmailRecord& record);

  void _show_reply();
  void _hide_reply();
  void _send_reply();
  void _on_send_success(int bcc_count);
  void _on_send_error(const QString& error);

  bool reply_visible = false;
  QLineEdit* reply_to_entry = nullptr;
  QLineEdit* bcc_entry = nullptr;
  QPlainTextEdit* reply_text = nullptr;
  ThemedButton* send_btn = nullptr;
  QLabel* status_label = nullptr;

 private:
  QWidget* build_address_rows();
  QWidget* build_button_row();

  ViewerHost& host_;
  const EmailRecord record_;
  const Account account_;
  const ItemRef item_;
  Callbacks callbacks_;
};
