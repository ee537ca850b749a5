#pragma once

// The explorer over the real folder viewmodels and the real model, in a
// window of its own, for tests that drive it as a person does.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QStandardItemModel>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/explorer/file_explorer.h"
#include "desktop/explorer/folder_view.h"
#include "desktop/support/explorer_test_support.h"
#include "desktop/support/run_events.h"
#include "desktop/support/window_driver.h"
#include "support/ui/browser_fixture.h"

namespace ov::test {

// The explorer over the real folder viewmodels and the real model: the root
// holds the folder docs (with d.txt) and the files a.txt and b.jpg.
class ExplorerBrowserTest : public BrowserTest {
 protected:
  virtual std::vector<std::pair<std::string, unsigned long long>> account() const {
    return {{"a.txt", 1234}, {"b.jpg", 1500000}, {"docs/", 0}, {"docs/d.txt", 10}};
  }
  // The account's listing after sign-in waits until the test releases it.
  virtual bool slow_listing() const { return false; }
  void SetUp() override {
    BrowserTest::SetUp();
    if (slow_listing()) os->hold("?format=");
    sign_in_with(account());
    root = make_vm(0);
    root->request_listing({});
    settle();

    auto* central = new QWidget;
    auto* inner = new QVBoxLayout;
    (new QVBoxLayout(central))->addLayout(inner);
    window.setCentralWidget(central);
    auto* toolbar = new QToolBar(&window);
    window.addToolBar(toolbar);
    window.resize(800, 500);
    window.show();
    explorer = std::make_shared<file_explorer>(&screens, inner, root, root, nullptr, nullptr, nullptr, toolbar,
                                               window.menuBar(), nullptr);
    explorer->show();
    settle_events();
    settle();
  }
  void TearDown() override {
    explorer->close();
    explorer.reset();
    root.reset();
    BrowserTest::TearDown();
  }

  QStandardItemModel& rows() const { return *explorer->model(); }
  QItemSelectionModel& selection() const { return *explorer->tree()->selectionModel(); }
  void select(const QModelIndex& row) const {
    selection().select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  bool enabled(const char* action) const { return window.findChild<QAction*>(action)->isEnabled(); }
  // The names of the highlighted rows, in tree order.
  std::vector<std::string> highlighted() const {
    std::vector<std::string> names;
    for (const QModelIndex& index : selection().selectedRows(0)) names.push_back(index.data().toString().toStdString());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The model lists the root again, as the listing after sign-in does for a
  // folder it changed.
  void list_root_again() {
    on_model([](ov::model& m) { m.send_folder_view(0); });
    settle();
    settle_events();
  }
  QModelIndex root_index() const { return rows().index(0, 0); }
  std::string text(int row, int column, const QModelIndex& parent) const {
    return rows().index(row, column, parent).data().toString().toStdString();
  }
  QAction* action(const char* name) const { return window.findChild<QAction*>(name); }
  // The explorer's message line as it reads, without the invisible break
  // chances of long names; empty while it is hidden.
  std::string message() const {
    const auto* line = window.findChild<QLabel*>(QStringLiteral("message"));
    if (!line) ADD_FAILURE() << "no message line";
    return line && line->isVisible() ? read_text(*line).toStdString() : std::string();
  }
  // Local files and folders dragged from the desktop onto a row.
  void drop_onto(const QModelIndex& row, const std::vector<std::string>& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    data.setUrls(urls);
    const QPoint at = explorer->tree()->visualRect(row).center();
    QWidget* viewport = explorer->tree()->viewport();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    settle_events();
    settle();
  }
  // "&Save selected files already downloaded to disk" into the folder, with
  // the rows selected.
  void save_into(const std::string& folder, const std::vector<QModelIndex>& selected) {
    selection().clearSelection();
    for (const QModelIndex& row : selected) select(row);
    auto answer = answer_file_dialog([&](QFileDialog& dialog) {
      dialog.selectFile(QString::fromStdString(folder));
      static_cast<QDialog&>(dialog).accept();
    });
    action("action_save")->trigger();
    settle();
    settle_events();
  }

  QMainWindow window;
  screen_stack screens;
  std::shared_ptr<folder_subviewmodel> root;
  std::shared_ptr<file_explorer> explorer;
};

}  // namespace ov::test
