/*
 * Drives the explorer's tree, toolbar and dialogs over a model whose storage requests pass through
 * a routed OS layer, and checks what the person sees against what the viewmodels and the model
 * hold. Tests act on rows or trigger actions, then run settle() and settle_events() before reading
 * anything, because results reach the rows by way of queued work. The usual account gives the root
 * three rows, folders first: docs at 0, a.txt at 1, b.jpg at 2, and the tests index rows by that
 * order. Derived fixtures swap in a long, a slow or an empty account.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QHeaderView>
#include <QMainWindow>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QMenuBar>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/explorer/file_explorer.h"
#include "desktop/explorer/folder_view.h"
#include "desktop/support/explorer_browser.h"
#include "desktop/support/explorer_test_support.h"
#include "desktop/support/run_events.h"
#include "desktop/support/window_driver.h"

namespace ov::test {
namespace {

TEST_F(ExplorerBrowserTest, RowsFollowTheFoldersAndTheirChanges) {
  // An assert, not an expect: the lines below index these rows and would read invalid ones if any
  // were absent.
  ASSERT_EQ(rows().rowCount(root_index()), 3);
  EXPECT_EQ(text(0, 0, root_index()), "docs");
  EXPECT_EQ(text(1, 0, root_index()), "a.txt");
  EXPECT_EQ(text(1, 1, root_index()), "1.2 KB");
  EXPECT_EQ(text(2, 1, root_index()), "1.5 MB");

  const QModelIndex docs = rows().index(0, 0, root_index());
  explorer->tree()->expand(docs);
  settle();
  // The rows of docs are read only after expanding and settling, as opening the folder is what
  // brings them.
  ASSERT_EQ(rows().rowCount(docs), 1);
  EXPECT_EQ(text(0, 0, docs), "d.txt");
  // A row's key carries the id of the folder that lists it, so d.txt answers with that of docs and
  // not the root's.
  EXPECT_EQ(item_key(rows().index(0, 0, docs)).folder_id, folder_id("docs"));

  const std::int32_t a = file_id("a.txt");
  // The id is captured by value, so the lambda needs nothing of this frame. Progress of 42 then
  // takes the place of the size: column 1 turns from 1.2 KB to 42 %.
  on_model([a](ov::model& m) { m.notify_progress(a, 42); });
  settle();
  EXPECT_EQ(text(1, 1, root_index()), "42 %");

  // b.jpg and docs/d.txt selected: each folder's viewmodel downloads its own.
  QItemSelectionModel* selection = explorer->tree()->selectionModel();
  // The Select flag adds to the selection instead of replacing it, and Rows takes in both columns.
  selection->select(rows().index(2, 0, root_index()), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  selection->select(rows().index(0, 0, docs), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Two rows are selected but the root counts one: d.txt is counted by the viewmodel of docs.
  EXPECT_EQ(root->selected_file_count(), 1);
  window.findChild<QAction*>("action_download_toolbar")->trigger();
  settle();
  const std::vector<std::string> sent = requests();
  // Each request is looked up by itself, which leaves the order of the two folders' downloads
  // open.
  EXPECT_NE(std::find(sent.begin(), sent.end(), "GET b.jpg"), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "GET docs/d.txt"), sent.end());
  EXPECT_FALSE(selection->hasSelection());
  EXPECT_EQ(root->selected_file_count(), 0);
  // The transfers ended (the routed OS layer answers none): the rows show
  // the states the model holds.
  EXPECT_EQ(explorer->folder_views().at(0)->file_rows()[1].state, state_of(file_id("b.jpg")));
  // file_rows() leaves folders out, so b.jpg, row 2 of the tree, is entry 1 above, and d.txt is
  // entry 0 of docs. The views are keyed by folder id, the root's being 0.
  EXPECT_EQ(explorer->folder_views().at(folder_id("docs"))->file_rows()[0].state, state_of(file_id("docs/d.txt")));
}

TEST_F(ExplorerBrowserTest, AListingOfTheRootLeavesOpenFoldersOpenAndSelectedRowsSelected) {
  const QModelIndex docs = rows().index(0, 0, root_index());
  explorer->tree()->expand(docs);
  settle();
  select(rows().index(2, 0, root_index()));
  select(rows().index(0, 0, docs));
  // One selected row in the root and one in the open folder: both have to outlive the listing,
  // each through its own folder's view.
  ASSERT_EQ(highlighted(), (std::vector<std::string>{"b.jpg", "d.txt"}));

  list_root_again();

  // Indexes are fetched anew after a listing: a plain QModelIndex is not to be kept across changes
  // of the model.
  const QModelIndex docs_again = rows().index(0, 0, root_index());
  ASSERT_EQ(text(0, 0, root_index()), "docs");
  EXPECT_TRUE(explorer->tree()->isExpanded(docs_again));
  ASSERT_EQ(rows().rowCount(docs_again), 1);
  EXPECT_EQ(text(0, 0, docs_again), "d.txt");
  EXPECT_EQ(highlighted(), (std::vector<std::string>{"b.jpg", "d.txt"}));
  // The highlight alone is not enough: each folder's viewmodel must still count its own row, or
  // the next action would work on something other than what is lit.
  EXPECT_EQ(root->selected_file_count(), 1);
  EXPECT_EQ(explorer->folder_views().at(folder_id("docs"))->folder_viewmodel()->selected_file_count(), 1);

  // A folder the person closed stays closed.
  explorer->tree()->collapse(docs_again);
  // A second listing after the collapse tells a remembered open state from one that simply opens
  // every folder it knows.
  list_root_again();
  EXPECT_FALSE(explorer->tree()->isExpanded(rows().index(0, 0, root_index())));
}

TEST_F(ExplorerBrowserTest, ARenameTakesTheHighlightOffTheRenamedRow) {
  select(rows().index(1, 0, root_index()));
  ASSERT_EQ(root->selected_file_count(), 1);
  // Delete has to be enabled first, or finding it disabled further down would prove nothing.
  ASSERT_TRUE(enabled("action_delete_toolbar"));

  window.findChild<QAction*>("action_rename")->trigger();
  settle_events();
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  ASSERT_NE(dialog, nullptr);
  // Checked while the dialog is still open: the highlight goes when the rename starts, not when it
  // ends.
  EXPECT_EQ(root->selected_file_count(), 0);
  EXPECT_EQ(highlighted(), std::vector<std::string>{});
  EXPECT_FALSE(enabled("action_delete_toolbar"));
  EXPECT_FALSE(enabled("action_rename"));
  // The dialog is modal, so it is closed here and does not stay up into the next test.
  dialog->reject();
  settle_events();
}

// Each way out of a dialog closes it, whatever its field holds, and sends
// nothing.
TEST_F(ExplorerBrowserTest, CancelEscapeAndClosingLeaveEveryDialogWithoutValidation) {
  // action is the object name of the QAction; how is compared with Cancel and Escape, and whatever
  // else stands there closes the window.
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
    // Rename needs exactly one row, a.txt; creating a folder runs with nothing selected.
    if (std::string(c.action) == "action_rename") select(rows().index(1, 0, root_index()));
    window.findChild<QAction*>(c.action)->trigger();
    settle_events();
    // The QPointer turns null if closing deletes the dialog, so the checks below can read it
    // either way.
    QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr) << what;
    QLineEdit* field = dialog->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr) << what;
    // An empty field is what a check of the name would stumble over, so it shows that leaving does
    // not run one.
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
    // After a failed case the dialog is put away, or the next case would find the old one as the
    // active modal widget.
    if (dialog && dialog->isVisible()) dialog->reject();
    settle_events();
  }
  // Read once after the loop, so it covers all six cases together.
  EXPECT_EQ(requests(), std::vector<std::string>{});
}

// A pipe, a device or a link chosen in the upload dialog or dropped is not
// uploaded, nor is a second file of a name already dropped, and the message
// line says so, naming each with its reason; what can be uploaded still is,
// and when everything is, the line says nothing.
// However long a name, the line wraps it within the window.
TEST_F(ExplorerBrowserTest, RefusedUploadsAreToldOnTheMessageLine) {
  local_tree local;
  const std::string pipe = local.root + "/pipe.fifo";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // This also creates target.txt, which the long link below points to, so the order matters.
  const std::string link = local.link("link.txt", local.file("target.txt"));
  // 240 letters and the ending make 244 bytes, within the 255 that common file systems allow for
  // one name.
  const std::string long_name = std::string(240, 'k') + ".txt";
  const std::string long_link = local.link(long_name, local.root + "/target.txt");
  // Taken before any message is shown, as the measure for the window not growing.
  const int width = window.width();
  // paths are chosen or dropped together; uploaded is the account path of the one that goes
  // through, empty when none does; message is the whole line expected.
  struct upload_case {
    const char* name;
    bool dropped;
    std::vector<std::string> paths;
    std::string uploaded;
    std::string message;
  };
  const std::vector<upload_case> cases = {
      {"a pipe chosen", false, {pipe}, "", "Not uploaded: pipe.fifo (not a regular file)."},
      {"a link chosen beside a file",
       false,
       {local.file("one.txt"), link},
       "one.txt",
       "Not uploaded: link.txt (a link)."},
      {"a pipe dropped", true, {pipe}, "", "Not uploaded: pipe.fifo (not a regular file)."},
      {"a file, a link, a pipe and a device dropped",
       true,
       {local.file("two.txt"), link, pipe, "/dev/null"},
       "docs/two.txt",
       "Not uploaded: link.txt (a link); pipe.fifo, null (not a regular file)."},
      {"a file alone", false, {local.file("three.txt")}, "three.txt", ""},
      {"files of one name dropped from two folders",
       true,
       {local.file("one/same.txt"), local.file("two/same.txt")},
       "docs/same.txt",
       "Not uploaded: same.txt (a file of that name is in this drop)."},
      {"a link of a long name chosen", false, {long_link}, "", "Not uploaded: " + long_name + " (a link)."},
  };
  for (const upload_case& c : cases) {
    // An old message stands on the line first, so the case that expects an empty one proves that
    // it was cleared.
    explorer->show_message("Earlier news.");
    selection().clearSelection();
    if (c.dropped) {
      // The OS layer's walk of what is uploaded finds the file itself.
      os_outcome walked;
      // This relies on the table: where something is uploaded, the file that goes through is the
      // first of its paths.
      if (!c.uploaded.empty()) walked.paths = {c.paths.front()};
      os->inner->set_outcome("expand_local_paths", walked);
      // Row 0 is docs, which is why the dropped cases expect paths under docs/ and the chosen ones
      // do not.
      drop_onto(rows().index(0, 0, root_index()), c.paths);
    } else {
      // The answer is arranged before the trigger, as the dialog appears and ends inside it.
      auto answer = answer_file_dialog([&](QFileDialog& dialog) {
        QString names;
        // Several names go in as one string, each in quotes: the second case gives "one.txt"
        // "link.txt". Only what follows the last slash is used, so the directory has to be set as
        // well.
        for (const std::string& path : c.paths) {
          names += "\"" + QString::fromStdString(path.substr(path.rfind('/') + 1)) + "\" ";
        }
        dialog.setDirectory(QString::fromStdString(local.root));
        dialog.selectFile(names);
        // accept() is protected in QFileDialog but public in QDialog; the call is virtual and
        // still runs the file dialog's own.
        static_cast<QDialog&>(dialog).accept();
      });
      action("action_upload_files")->trigger();
      settle();
      settle_events();
    }
    EXPECT_EQ(message(), c.message) << c.name;
    if (!c.uploaded.empty()) EXPECT_GE(file_id(c.uploaded), 0) << c.name << ": not uploaded";
    EXPECT_EQ(window.width(), width) << c.name << ": the window grew";
    const auto* line = window.findChild<QLabel*>(QStringLiteral("message"));
    // The label may not even ask for more than the window's width, which a name of 244 bytes on
    // one line would do.
    EXPECT_LE(line->sizeHint().width(), window.width()) << c.name;
  }
}

// A delete the store refuses for some files: the message line names them
// with why, and their rows are the ones left.
TEST_F(ExplorerBrowserTest, ADeleteTheStoreRefusesForSomeFilesIsToldOnTheMessageLine) {
  // Only the address of a.txt answers 403; the delete of b.jpg is left to the usual routes.
  os->route_with(std::string(storage_url) + "/" + email + "/a.txt", [](const std::string&) { return reply(403); });
  explorer->show_message("Earlier news.");
  select(rows().index(1, 0, root_index()));
  select(rows().index(2, 0, root_index()));
  action("action_delete_toolbar")->trigger();
  settle();
  settle_events();
  EXPECT_EQ(message(), "Not deleted: a.txt (refused by the storage service).");
  // Three rows less b.jpg. The refused file moves nowhere: it is still row 1, after docs.
  ASSERT_EQ(rows().rowCount(root_index()), 2);
  EXPECT_EQ(text(0, 0, root_index()), "docs");
  EXPECT_EQ(text(1, 0, root_index()), "a.txt");
  // Back to remote, so the row is not left in a state of being deleted.
  EXPECT_EQ(state_of(file_id("a.txt")), FileState::remote);
}

// Save copies out only files already downloaded: the message line names
// those left out as not downloaded yet, and never answers a count of none.
TEST_F(ExplorerBrowserTest, ASaveOfFilesNotDownloadedYetSaysWhichWereLeftOut) {
  local_tree local;
  // The state is set directly, without a download; b.jpg and docs/d.txt keep theirs and count as
  // not downloaded.
  set_state(file_id("a.txt"), FileState::cached);
  const QModelIndex docs = rows().index(0, 0, root_index());
  const QModelIndex a = rows().index(1, 0, root_index());
  const QModelIndex b = rows().index(2, 0, root_index());
  struct save_case {
    const char* name;
    std::vector<QModelIndex> selected;
    std::string message;
  };
  const std::vector<save_case> cases = {
      {"b.jpg alone", {b}, "Not saved: b.jpg (not downloaded yet)."},
      {"a.txt and b.jpg", {a, b}, "Saved 1 file. Not saved: b.jpg (not downloaded yet)."},
      {"the folder docs", {docs}, "Not saved: docs/d.txt (not downloaded yet)."},
  };
  for (const save_case& c : cases) {
    // The calls are counted per case, so those of the case before are dropped.
    os->inner->clear_calls();
    save_into(local.root, c.selected);
    EXPECT_EQ(message(), c.message) << c.name;
    // rfind at position 0 asks whether the message starts with Saved: then one copy is expected,
    // otherwise none, not even one with an empty list.
    EXPECT_EQ(os->calls("copy_files_into").size(), c.message.rfind("Saved", 0) == 0 ? 1u : 0u) << c.name;
  }
}

// What the message line says is news of the last action: it goes as soon as
// the person starts the next one, whichever it is.
TEST_F(ExplorerBrowserTest, TheMessageLineGoesWhenTheNextActionStarts) {
  local_tree local;
  set_state(file_id("a.txt"), FileState::cached);
  const auto cancel_next_dialog = [] {
    return answer_file_dialog([](QFileDialog& dialog) { dialog.reject(); });
  };
  // Called after the trigger, which these forms do not block; the zero timer runs at the next turn
  // of the event loop and rejects the form if it is up.
  const auto close_next_form = [] {
    QTimer::singleShot(0, [] {
      if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) open->reject();
    });
  };
  const QModelIndex b = rows().index(2, 0, root_index());
  // The routed OS layer's downloads bring no bytes: a download tells so,
  // its own news in place of the save's.
  const std::string not_whole = "Not downloaded: b.jpg (not received whole).";
  // told is what the line says afterwards; left out, it is empty, for actions with no news of
  // their own.
  struct next_action {
    const char* name;
    std::function<void()> start;
    std::string told = "";
  };
  const std::vector<next_action> actions = {
      {"upload files, cancelled", [&] {
         auto answer = cancel_next_dialog();
         action("action_upload_files")->trigger();
       }},
      {"upload a folder, cancelled", [&] {
         auto answer = cancel_next_dialog();
         action("action_upload_folder")->trigger();
       }},
      {"save, cancelled", [&] {
         select(b);
         auto answer = cancel_next_dialog();
         action("action_save")->trigger();
       }},
      {"create a folder", [&] {
         action("action_create_folder")->trigger();
         close_next_form();
       }},
      {"rename", [&] {
         select(b);
         action("action_rename")->trigger();
         close_next_form();
       }},
      {"download",
       [&] {
         select(b);
         action("action_download_toolbar")->trigger();
       },
       not_whole},
      {"download from the context menu",
       [&] {
         select(b);
         action("action_download")->trigger();
       },
       not_whole},
      {"a double click", [&] { double_click_row(explorer->tree(), b); }, not_whole},
      {"a drop", [&] { drop_onto(rows().index(0, 0, root_index()), {local.file("dropped.txt")}); }},
      {"delete", [&] {
         // Delete stands last in the list because it takes away b.jpg, the row the other cases
         // use.
         select(b);
         action("action_delete_toolbar")->trigger();
       }},
  };
  for (const next_action& next : actions) {
    // Every case starts from a fresh message, made by saving a.txt, the one cached file.
    save_into(local.root, {rows().index(1, 0, root_index())});
    ASSERT_EQ(message(), "Saved 1 file.") << next.name;
    // Otherwise a.txt, selected for the save, would be part of the next action too.
    selection().clearSelection();
    next.start();
    settle_events();
    settle();
    EXPECT_EQ(message(), next.told) << next.name;
    if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) open->reject();
    settle_events();
  }
}

// A root of many files, in a window that shows a few of them.
class ExplorerLongFolderTest : public ExplorerBrowserTest {
 protected:
  std::vector<std::pair<std::string, unsigned long long>> account() const override {
    std::vector<std::pair<std::string, unsigned long long>> objects = {{"docs/", 0}, {"docs/d.txt", 10}};
    // f1000.txt to f1299.txt: four digits throughout, so order by name is also order by number.
    for (int i = 0; i < 300; ++i) objects.emplace_back("f" + std::to_string(1000 + i) + ".txt", 100);
    return objects;
  }
};

TEST_F(ExplorerLongFolderTest, AListingOfTheRootKeepsTheScrollPosition) {
  explorer->tree()->expand(rows().index(0, 0, root_index()));
  settle();
  settle_events();
  QScrollBar* bar = explorer->tree()->verticalScrollBar();
  // With a maximum above 100, half of it lies at least 50 from either end, so a jump to the top or
  // the bottom cannot pass for a kept position.
  ASSERT_GT(bar->maximum(), 100);
  bar->setValue(bar->maximum() / 2);
  const int kept = bar->value();

  list_root_again();

  EXPECT_EQ(bar->value(), kept);
  EXPECT_TRUE(explorer->tree()->isExpanded(rows().index(0, 0, root_index())));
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
  // Without a key the row cannot be taken for a file or a folder, and being disabled it cannot be
  // selected.
  EXPECT_FALSE(has_item_key(listing));
  EXPECT_FALSE(rows().itemFromIndex(listing)->isEnabled());

  // Lets the held listing request go on; until then the root keeps its single row.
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

// No rows come to replace the Listing row here, so the end of the listing itself has to remove it.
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
