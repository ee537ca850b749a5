#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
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
  void SetUp() override {
    BrowserTest::SetUp();
    sign_in_with({{"a.txt", 1234}, {"b.jpg", 1500000}, {"docs/", 0}, {"docs/d.txt", 10}});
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

}  // namespace
}  // namespace ov::test
