// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "EmailRecord.h"
#include "ItemStore.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class ReplyComposer;
class ThemedButton;
class ViewerHost;

// A window of its own for one listed message: who sent it to which account, when, its subject,
// a badge once it has been replied to, and its body; Reply, Copy, Delete and Close; the reply
// composer under the body. It keeps its own copy of the record and account, so it goes on
// working after the list has moved on. Deletes itself on closing.
class EmailViewerWindow : public QWidget {
  Q_OBJECT

 public:
  EmailViewerWindow(QWidget* parent, EmailRecord record, Account account, ViewerHost& host,
                    ItemRef iid);

  static constexpr int HEADER_WRAP = 620;

  void _copy_body();
  void _delete_email();
  void _on_deleted(bool success);
  void _show_reply();
  void _hide_reply();
  void _pick_bcc_accounts();
  // The badge "  (R) Replied  ", on for good.
  void show_replied_badge();

  const EmailRecord email_data;
  const Account account_data;
  const ItemRef iid;

  QLabel* replied_label = nullptr;
  QLabel* toolbar_status = nullptr;
  QPlainTextEdit* body_text = nullptr;
  ReplyComposer* composer = nullptr;
  // The toolbar's buttons by label, for tests and assistive technology.
  ThemedButton* button(const QString& label) const;

 private:
  void _build_ui();
  static void close_when_free(const QPointer<EmailViewerWindow>& self);
  void closeEvent(QCloseEvent* event) override;
  QWidget* build_header();
  QWidget* build_toolbar();
  QWidget* build_body();

  ViewerHost& host_;
  QWidget* composer_block_ = nullptr;  // the composer with its margin; hidden at first
  bool closing_ = false;
  QList<ThemedButton*> buttons_;
};
