/*
 * Builds the main window's layout and tool bar, then puts screens into the one inner layout as
 * viewmodels ask for them. Forms and the explorer are pushed on a shared stack and then shown;
 * replacing a form closes the top one first. Clipboard, browser and settings calls go straight to
 * Qt and keep no state here.
 */
#include "desktop/view/view.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QSettings>
#include <QString>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <utility>

#include "desktop/explorer/file_explorer.h"
#include "desktop/forms/generic_formview.h"
#include "desktop/view/window_sizes.h"

namespace ov {

view::view(QMainWindow* window_, std::shared_ptr<Diagnostic> diagnostic_)
    : window(window_), diagnostic(std::move(diagnostic_)) {
  auto* central = new QWidget(window);
  outer_layout = new QVBoxLayout(central);
  // Created without a parent; addLayout below makes it a child of outer_layout, so it goes away
  // with the central widget.
  inner_layout = new QVBoxLayout;
  inner_layout->setSpacing(0);
  inner_layout->setContentsMargins(0, 0, 0, 0);
  outer_layout->addLayout(inner_layout, 0);
  window->setCentralWidget(central);

  toolbar = new QToolBar(window);
  toolbar->setObjectName(QStringLiteral("toolBar"));
  window->addToolBar(Qt::TopToolBarArea, toolbar);

  window->menuBar()->setStyleSheet(QStringLiteral("QMenuBar{background-color:white;}"));
}

void view::show_explorer(std::shared_ptr<FormViewmodel> root_form, std::shared_ptr<FolderViewmodel> root_folder,
                         std::shared_ptr<FormViewmodel> user, std::shared_ptr<FormViewmodel> plan,
                         std::shared_ptr<FormViewmodel> settings) {
  window->resize(explorer_window_size(available_screen_width(*window)));
  // The sign-in or loading screen closes its own form after this call; the
  // stack only lets go of it.
  screens.clear();
  // Gets a pointer to the stack itself, not a copy, and is pushed before show(), so the stack
  // already holds it when it appears.
  auto explorer = std::make_shared<file_explorer>(&screens, inner_layout, std::move(root_form), std::move(root_folder),
                                                  std::move(user), std::move(plan), std::move(settings), toolbar,
                                                  window->menuBar(), diagnostic);
  screens.push_back(std::move(explorer));
  screens.front()->show();
}

void view::close_screens() {
  while (!screens.empty()) {
    // Popped before close(), so code run by close() no longer finds this screen on the stack; the
    // local pointer keeps it alive meanwhile. A screen pushed during close() is picked up by the
    // next round.
    const std::shared_ptr<screen> top = screens.back();
    screens.pop_back();
    top->close();
  }
}

void view::send_invite() {}

void view::push_form(std::shared_ptr<FormViewmodel> viewmodel) {
  auto screen = make_generic_formview(&screens, inner_layout, std::move(viewmodel));
  screens.push_back(screen);
  screen->show();
}

void view::replace_form(std::shared_ptr<FormViewmodel> viewmodel) {
  if (!screens.empty()) {
    // Held while it closes, and removed by identity, in case closing changes
    // the stack.
    const std::shared_ptr<screen> top = screens.back();
    top->close();
    const auto at = std::find(screens.begin(), screens.end(), top);
    // end() means that close() already took the screen off the stack.
    if (at != screens.end()) screens.erase(at);
  }
  // On an empty stack this is a plain push.
  push_form(std::move(viewmodel));
}

void view::copy_to_clipboard(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

void view::open_url(const std::string& url) {
  // An address the desktop cannot open is dropped.
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
}

// The payment calls do nothing; the two that return a value answer false and an empty string.
void view::register_store_vm(std::shared_ptr<StoreViewmodel>) {}
bool view::authorized_for_payments() { return false; }
void view::fetch_products(const std::vector<std::string>&) {}
void view::subscription_purchase(const std::string&, const std::string&) {}
void view::subscription_restore(const std::string&) {}
void view::subscription_cancel(const std::string&) {}
std::string view::subscription_receipt(const std::string&) { return {}; }
void view::subscription_manage() {}

void view::reset_window_size() { window->resize(signed_out_window_size()); }

void view::set_setting(const std::string& key, const std::string& value) {
  // A default-constructed QSettings takes its place from the application's organization and
  // application names, so those must be set before this runs.
  QSettings settings;
  settings.setValue(QString::fromStdString(key), QString::fromStdString(value));
}

std::string view::get_setting(const std::string& key) {
  QSettings settings;
  // A missing key gives an empty string, the same as a stored empty one.
  return settings.value(QString::fromStdString(key)).toString().toStdString();
}

}  // namespace ov
