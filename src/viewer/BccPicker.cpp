// SPDX-License-Identifier: GPL-3.0-or-later
#include "BccPicker.h"

#include "Fields.h"
#include "Layouts.h"
#include "ReplySender.h"
#include "Theme.h"
#include "ThemedButton.h"
#include "UiFonts.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QWheelEvent>

namespace {

// The list scrolls with its scroll bar only.
class WheelFreeScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  // Accepting the event without acting on it also keeps it from passing on to the parent widget.
  void wheelEvent(QWheelEvent* event) override { event->accept(); }
};

}  // namespace

// The dialog deletes itself when closed, so the returned pointer is good only until then. The call
// returns at once; the result goes straight into `bcc_field`.
BccPicker* BccPicker::open_for(QWidget* viewer, const QStringList& addresses,
                               QLineEdit* bcc_field) {
  auto* picker = new BccPicker(viewer, addresses, bcc_field);
  picker->setAttribute(Qt::WA_DeleteOnClose);
  picker->show();  // open() would make it modal to the viewer only
  return picker;
}

// Builds three parts from top to bottom: the header, the scrolling list with the entry for further
// addresses, and the buttons. Nothing reaches the BCC field until apply_selection() runs, so
// cancelling leaves it as it was.
BccPicker::BccPicker(QWidget* viewer, const QStringList& addresses, QLineEdit* bcc_field)
    : QDialog(viewer), bcc_field_(bcc_field) {
  setWindowTitle(QStringLiteral("Select BCC Recipients"));
  // Set before the dialog is shown, as a change of modality does not affect a visible window.
  setWindowModality(Qt::ApplicationModal);
  // Keeps the closing of this dialog from counting as the last window closed, which could end the
  // program.
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(450, 400);
  set_background(this, THEME.bg_surface);
  auto* column = vbox(this);

  auto* header = new QWidget(this);
  set_background(header, THEME.bg_dark);
  hbox(header, {10, 8, 10, 8})
      ->addWidget(themed_label(QStringLiteral("☑ Select accounts to BCC:"), header, 11, true,
                               THEME.accent));
  column->addWidget(header);

  auto* area = new WheelFreeScrollArea(this);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setAccessibleName(QStringLiteral("Accounts to BCC"));  // Tab stops on the list
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  set_background(area->viewport(), THEME.bg_surface);
  // The scroll bar gets its own wheel events, which never pass through the area's wheelEvent();
  // eventFilter() catches them.
  area->verticalScrollBar()->installEventFilter(this);
  auto* content = new QWidget(area);
  set_background(content, THEME.bg_surface);
  auto* list = vbox(content);
  for (const QString& address : addresses) {
    // "&" would mark a shortcut letter.
    auto* box =
        new QCheckBox(QString(address).replace(QLatin1Char('&'), QLatin1String("&&")), content);
    box->setFont(ui_font(9));
    QPalette boxes_palette = box->palette();
    boxes_palette.setColor(QPalette::Base, qcolor(THEME.bg_card));  // the box itself
    box->setPalette(boxes_palette);
    box->setStyleSheet(QStringLiteral("QCheckBox { color: %1; background: %2; padding: 0 10px; }"
                                      "QCheckBox:hover { background: %3; }")
                           .arg(theme_str(THEME.text_dark), theme_str(THEME.bg_surface),
                                theme_str(THEME.grid_highlight)));
    // Both lists grow together, so box i belongs to address i. apply_selection() relies on this,
    // because a box's label may hold doubled "&" and is not the address itself.
    boxes << box;
    addresses_ << address;
    add_with_margin(list, box, {0, 2, 0, 2});
  }
  auto* others = new QWidget(content);
  auto* group = vbox(others, {10, 10, 10, 10});
  group->addWidget(themed_label(QStringLiteral("➕ Add others:"), others, 9, true, THEME.text_dark));
  others_entry = themed_entry(others, QStringLiteral("Add others"));
  add_with_margin(group, others_entry, {0, 2, 0, 2});
  group->addWidget(
      themed_label(QStringLiteral("(comma-separated emails)"), others, 8, false, THEME.text_muted));
  list->addWidget(others);
  // Takes up the spare height, so a short list stays at the top instead of spreading out.
  list->addStretch(1);
  area->setWidget(content);
  add_with_margin(column, area, {5, 5, 5, 5});
  // Gives the spare height to the item just added last, so this must run before the buttons join
  // the column.
  column->setStretchFactor(column->itemAt(column->count() - 1)->widget(), 1);

  auto* buttons = new QWidget(this);
  auto* row = hbox(buttons, {0, 10, 0, 10});
  auto* add = new ThemedButton(buttons, {.text = QStringLiteral("✅ Add Selected"),
                                         .bg_color = QString(theme_str(THEME.btn_green)),
                                         .command = [this] { apply_selection(); },
                                         .width = 120,
                                         .height = 30});
  add_with_margin(row, add, {5, 0, 5, 0});
  auto* cancel = new ThemedButton(buttons, {.text = QStringLiteral("❌ Cancel"),
                                            .bg_color = QString(theme_str(THEME.btn_gray)),
                                            .command = [this] { reject(); },
                                            .width = 100,
                                            .height = 30});
  add_with_margin(row, cancel, {5, 0, 5, 0});
  row->addStretch(1);
  column->addWidget(buttons);
}

// Adds the ticked addresses and then the typed ones after the field's own, keeping the first of
// equal entries: "a@x, b@x" with b@x ticked and "c@x" typed gives "a@x, b@x, c@x".
QString BccPicker::merge(const QString& field, const QStringList& chosen, const QString& typed) {
  // Typed addresses are read as the BCC field is: split at commas, trimmed, empty ones dropped.
  const QStringList added = chosen + ReplySender::bcc_list(typed);
  const QString current = field.trimmed();
  // With a blank field the additions are joined as they are, so an address both ticked and typed
  // appears twice.
  if (current.isEmpty()) return added.join(QStringLiteral(", "));
  QStringList entries;  // the field's, empty ones kept
  // An empty entry stays visible in the result, so ReplySender::invalid_bcc_entries() can still
  // report it. Several of them shrink to one below, like other duplicates.
  for (const QString& entry : current.split(QLatin1Char(','))) entries << entry.trimmed();
  // A set keeps this linear: the field may hold thousands of addresses.
  QSet<QString> seen;
  QStringList distinct;
  for (const QString& entry : entries + added)
    if (!seen.contains(entry)) {
      // Entries are compared exactly, so "A@x" and "a@x" both stay. The list keeps the order,
      // which the set does not.
      seen.insert(entry);
      distinct << entry;
    }
  return distinct.join(QStringLiteral(", "));
}

// The constructor installs this filter on the list's vertical scroll bar. Returning true ends the
// event there; other events take the usual path, so dragging the bar still works.
bool BccPicker::eventFilter(QObject* watched, QEvent* event) {
  // Over the scroll bar too, the wheel does nothing here.
  if (event->type() == QEvent::Wheel) return true;
  return QDialog::eventFilter(watched, event);
}

// Reads the addresses from addresses_ by index, not from the labels.
void BccPicker::apply_selection() {
  QStringList chosen;
  for (qsizetype i = 0; i < boxes.size(); ++i)
    if (boxes[i]->isChecked()) chosen << addresses_[i];
  // The field's present text is merged with the choice and replaced as a whole. If bcc_field_ is
  // null, the choice is dropped and the dialog still closes.
  if (bcc_field_) bcc_field_->setText(merge(bcc_field_->text(), chosen, others_entry->text()));
  accept();
}
