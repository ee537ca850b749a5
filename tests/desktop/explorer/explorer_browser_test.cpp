#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QMainWindow>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "desktop/explorer/file_explorer.h"
#include "desktop/explorer/folder_view.h"
#include "desktop/support/run_events.h"
#include "support/ui/browser_fixture.h"

namespace ov::test {
namespace {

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

  QMainWindow window;
  screen_stack screens;
  std::shared_ptr<folder_subviewmodel> root;
  std::shared_ptr<file_explorer> explorer;
};

TEST_F(ExplorerBrowserTest, RowsFollowTheFoldersAndTheirChanges) {
  ASSERT_EQ(rows().rowCount(root_index()), 3);
  EXPECT_EQ(text(0, 0, root_index()), "docs");
  EXPECT_EQ(text(1, 0, root_index()), "a.txt");
  EXPECT_EQ(text(1, 1, root_index()), "1.2 KB");
  EXPECT_EQ(text(2, 1, root_index()), "1.5 MB");

  const QModelIndex docs = rows().index(0, 0, root_index());
  explorer->tree()->expand(docs);
  settle();
  ASSERT_EQ(rows().rowCount(docs), 1);
  EXPECT_EQ(text(0, 0, docs), "d.txt");
  EXPECT_EQ(item_key(rows().index(0, 0, docs)).folder_id, folder_id("docs"));

  const std::int32_t a = file_id("a.txt");
  on_model([a](ov::model& m) { m.notify_progress(a, 42); });
  settle();
  EXPECT_EQ(text(1, 1, root_index()), "42 %");

  // b.jpg and docs/d.txt selected: each folder's viewmodel downloads its own.
  QItemSelectionModel* selection = explorer->tree()->selectionModel();
  selection->select(rows().index(2, 0, root_index()), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  selection->select(rows().index(0, 0, docs), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(root->selected_file_count(), 1);
  window.findChild<QAction*>("action_download_toolbar")->trigger();
  settle();
  const std::vector<std::string> sent = requests();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "GET b.jpg"), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "GET docs/d.txt"), sent.end());
  EXPECT_FALSE(selection->hasSelection());
  EXPECT_EQ(root->selected_file_count(), 0);
  // The transfers ended (the routed OS layer answers none): the rows show
  // the states the model holds.
  EXPECT_EQ(explorer->folder_views().at(0)->file_rows()[1].state, state_of(file_id("b.jpg")));
  EXPECT_EQ(explorer->folder_views().at(folder_id("docs"))->file_rows()[0].state, state_of(file_id("docs/d.txt")));
}

TEST_F(ExplorerBrowserTest, AListingOfTheRootLeavesOpenFoldersOpenAndSelectedRowsSelected) {
  const QModelIndex docs = rows().index(0, 0, root_index());
  explorer->tree()->expand(docs);
  settle();
  select(rows().index(2, 0, root_index()));
  select(rows().index(0, 0, docs));
  ASSERT_EQ(highlighted(), (std::vector<std::string>{"b.jpg", "d.txt"}));

  list_root_again();

  const QModelIndex docs_again = rows().index(0, 0, root_index());
  ASSERT_EQ(text(0, 0, root_index()), "docs");
  EXPECT_TRUE(explorer->tree()->isExpanded(docs_again));
  ASSERT_EQ(rows().rowCount(docs_again), 1);
  EXPECT_EQ(text(0, 0, docs_again), "d.txt");
  EXPECT_EQ(highlighted(), (std::vector<std::string>{"b.jpg", "d.txt"}));
  EXPECT_EQ(root->selected_file_count(), 1);
  EXPECT_EQ(explorer->folder_views().at(folder_id("docs"))->folder_viewmodel()->selected_file_count(), 1);

  // A folder the person closed stays closed.
  explorer->tree()->collapse(docs_again);
  list_root_again();
  EXPECT_FALSE(explorer->tree()->isExpanded(rows().index(0, 0, root_index())));
}

TEST_F(ExplorerBrowserTest, ARenameTakesTheHighlightOffTheRenamedRow) {
  select(rows().index(1, 0, root_index()));
  ASSERT_EQ(root->selected_file_count(), 1);
  ASSERT_TRUE(enabled("action_delete_toolbar"));

  window.findChild<QAction*>("action_rename")->trigger();
  settle_events();
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(root->selected_file_count(), 0);
  EXPECT_EQ(highlighted(), std::vector<std::string>{});
  EXPECT_FALSE(enabled("action_delete_toolbar"));
  EXPECT_FALSE(enabled("action_rename"));
  dialog->reject();
  settle_events();
}

// Each way out of a dialog closes it, whatever its field holds, and sends
// nothing.
TEST_F(ExplorerBrowserTest, CancelEscapeAndClosingLeaveEveryDialogWithoutValidation) {
  struct way_out {
    const char* action;
    const char* how;
  };
  const way_out cases[] = {
      {"action_create_folder", "Cancel"}, {"action_create_folder", "Escape"}, {"action_create_folder", "close"},
      {"action_rename", "Cancel"},        {"action_rename", "Escape"},        {"action_rename", "close"},
  };
  for (const way_out& c : cases) {
    const std::string what = std::string(c.action) + " " + c.how;
    selection().clearSelection();
    if (std::string(c.action) == "action_rename") select(rows().index(1, 0, root_index()));
    window.findChild<QAction*>(c.action)->trigger();
    settle_events();
    QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr) << what;
    QLineEdit* field = dialog->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr) << what;
    field->clear();
    if (std::string(c.how) == "Cancel") {
      QPushButton* cancel = nullptr;
      for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == "Cancel") cancel = button;
      }
      ASSERT_NE(cancel, nullptr) << what;
      cancel->click();
    } else if (std::string(c.how) == "Escape") {
      QTest::keyClick(dialog, Qt::Key_Escape);
    } else {
      dialog->close();
    }
    settle_events();
    settle();
    EXPECT_TRUE(!dialog || !dialog->isVisible()) << what;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << what;
    if (dialog && dialog->isVisible()) dialog->reject();
    settle_events();
  }
  EXPECT_EQ(requests(), std::vector<std::string>{});
}

// A root of many files, in a window that shows a few of them.
class ExplorerLongFolderTest : public ExplorerBrowserTest {
 protected:
  std::vector<std::pair<std::string, unsigned long long>> account() const override {
    std::vector<std::pair<std::string, unsigned long long>> objects = {{"docs/", 0}, {"docs/d.txt", 10}};
    for (int i = 0; i < 300; ++i) objects.emplace_back("f" + std::to_string(1000 + i) + ".txt", 100);
    return objects;
  }
};

TEST_F(ExplorerLongFolderTest, AListingOfTheRootKeepsTheScrollPosition) {
  explorer->tree()->expand(rows().index(0, 0, root_index()));
  settle();
  settle_events();
  QScrollBar* bar = explorer->tree()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 100);
  bar->setValue(bar->maximum() / 2);
  const int kept = bar->value();

  list_root_again();

  EXPECT_EQ(bar->value(), kept);
  EXPECT_TRUE(explorer->tree()->isExpanded(rows().index(0, 0, root_index())));
}

// A name of a thousand bytes in an open folder.
class ExplorerLongNameTest : public ExplorerBrowserTest {
 protected:
  static std::string long_name() { return std::string(996, 'n') + ".txt"; }
  std::vector<std::pair<std::string, unsigned long long>> account() const override {
    return {{"a.txt", 1234}, {"docs/", 0}, {"docs/" + long_name(), 1500000}};
  }
};

TEST_F(ExplorerLongNameTest, TheSizeColumnStaysInSightAtTheRightEdge) {
  const QModelIndex docs = rows().index(0, 0, root_index());
  explorer->tree()->expand(docs);
  settle();
  settle_events();
  ASSERT_EQ(text(0, 0, docs), long_name());
  QTreeView& tree = *explorer->tree();
  const QRect viewport = tree.viewport()->rect();
  for (const QModelIndex& size : {rows().index(0, 1, docs), rows().index(1, 1, root_index())}) {
    const QRect cell = tree.visualRect(size);
    EXPECT_TRUE(viewport.contains(cell)) << size.data().toString().toStdString();
    EXPECT_GE(cell.width(), tree.fontMetrics().horizontalAdvance(size.data().toString()));
  }
  EXPECT_EQ(tree.header()->sectionPosition(1) + tree.header()->sectionSize(1), viewport.width());
  EXPECT_EQ(tree.horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(tree.textElideMode(), Qt::ElideMiddle);
}

// A first sign-in, without a saved catalogue, to a container slow to list.
class ExplorerSlowListingTest : public ExplorerBrowserTest {
 protected:
  bool slow_listing() const override { return true; }
};

TEST_F(ExplorerSlowListingTest, TheRootSaysTheListingIsUnderWayUntilItsRowsCome) {
  ASSERT_EQ(rows().rowCount(root_index()), 1);
  const QModelIndex listing = rows().index(0, 0, root_index());
  EXPECT_EQ(listing.data().toString(), QStringLiteral("Listing\u2026"));
  EXPECT_FALSE(has_item_key(listing));
  EXPECT_FALSE(rows().itemFromIndex(listing)->isEnabled());

  os->release("?format=");
  settle();
  settle_events();
  ASSERT_EQ(rows().rowCount(root_index()), 3);
  EXPECT_EQ(text(0, 0, root_index()), "docs");
  EXPECT_EQ(text(1, 0, root_index()), "a.txt");
  EXPECT_EQ(text(2, 0, root_index()), "b.jpg");
}

// An empty account, as slow: the root ends empty, not listing.
class ExplorerSlowEmptyListingTest : public ExplorerSlowListingTest {
 protected:
  std::vector<std::pair<std::string, unsigned long long>> account() const override { return {}; }
};

TEST_F(ExplorerSlowEmptyListingTest, TheListingRowGoesWhenTheListingEndsEmpty) {
  ASSERT_EQ(rows().rowCount(root_index()), 1);
  EXPECT_EQ(text(0, 0, root_index()), "Listing\u2026");
  os->release("?format=");
  settle();
  settle_events();
  EXPECT_EQ(rows().rowCount(root_index()), 0);
}

}  // namespace
}  // namespace ov::test
