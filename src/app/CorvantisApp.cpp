#include "CorvantisApp.h"

#include "AccountsPanel.h"
#include "Layouts.h"
#include "MainToolbar.h"
#include "MessagePanel.h"
#include "OptionsBar.h"
#include "ResourcePath.h"
#include "SearchBox.h"
#include "Theme.h"
#include "TitleBar.h"
#include "WindowGeometry.h"

#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QSpinBox>
#include <QWidget>
#include <cmath>

CorvantisApp::CorvantisApp(QWidget* root_window) : root(root_window) {
  root->setWindowTitle(QStringLiteral("Corvantis"));
  set_background(root, THEME.bg_surface);
  set_window_icon();
  apply_geometry();
  build_ui();
}

CorvantisApp::~CorvantisApp() = default;

void CorvantisApp::set_window_icon() {
  // Any failure leaves the window without an icon of its own, silently.
  const QString path = resource_path(QStringLiteral("Corvantis.ico"));
  if (!QFileInfo(path).isFile()) return;
  // Every size the file holds, read now rather than when the icon is first drawn.
  QImageReader reader(path);
  QIcon icon;
  for (QImage image = reader.read(); !image.isNull(); image = reader.read()) {
    icon.addPixmap(QPixmap::fromImage(image));
    if (!reader.jumpToNextImage()) break;
  }
  if (!icon.isNull()) root->setWindowIcon(icon);
}

void CorvantisApp::apply_geometry() {
  const QScreen* screen = root->screen();
  if (!screen) return;
  const QRect geometry = WindowGeometry::for_screen(screen->size());
  root->resize(geometry.size());
  root->move(geometry.topLeft());
  root->setMinimumSize(WindowGeometry::MINIMUM_SIZE);
}

void CorvantisApp::build_ui() {
  auto* column = vbox(root);
  column->addWidget(new TitleBar(root));

  // Each later subsystem connects its own command here.
  toolbar_ = new MainToolbar(ToolbarCommands{}, root);
  column->addWidget(toolbar_);

  options_ = new OptionsBar([this] { _on_mode_change(); }, {}, root);
  column->addWidget(options_);

  accounts_ = new AccountsPanel(root);
  add_with_margin(column, accounts_, {8, 8, 8, 4});

  messages_ = new MessagePanel({}, root);
  auto* holder = new QWidget(root);
  vbox(holder, {8, 4, 8, 2})->addWidget(messages_);
  column->addWidget(holder, 1);

  status_shown_ =
      status_var.addNotifier([this] { messages_->status_label()->setText(status_var); });
  messages_->status_label()->setText(status_var);
  progress_shown_ = progress_var.addNotifier([this] {
    messages_->progress_bar()->setValue(
        int(std::lround(std::clamp(progress_var.value(), 0.0, 100.0) * 100)));
  });
  since_label_shown_ =
      since_label_var.addNotifier([this] { options_->set_since_label(since_label_var); });
}

QString CorvantisApp::fetch_mode() const { return options_->fetch_mode(); }
int CorvantisApp::num_emails() const { return options_->num_emails(); }
bool CorvantisApp::unread_only() const { return options_->unread_only(); }
bool CorvantisApp::check_spam() const { return options_->check_spam(); }

void CorvantisApp::_on_mode_change() {
  options_->num_spin()->setEnabled(fetch_mode() == QLatin1String("last_n"));
}

QSpinBox* CorvantisApp::num_spin() const { return options_->num_spin(); }
ThemedButton* CorvantisApp::pick_date_btn() const { return options_->pick_date_btn(); }
SearchBox* CorvantisApp::acc_search() const { return accounts_->search_box(); }
SearchBox* CorvantisApp::email_search() const { return messages_->search_box(); }
