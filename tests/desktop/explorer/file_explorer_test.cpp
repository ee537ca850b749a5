/*
 * Checks the explorer's tree, actions, dialogs and message line over fake folder viewmodels that
 * note each call as a line of text, so a test can read which folder was asked and with which ids.
 * SetUp() builds the window and links the fakes into a small folder tree; show_and_attach() must
 * follow, since the rows come only once queued events have given the root viewmodel its view. A
 * sub-folder's rows come when it is expanded, and until then it holds a placeholder row. Tests
 * then select rows, trigger actions and compare the noted calls, often clearing them first.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "desktop/explorer/explorer_selection.h"
#include "desktop/explorer/file_explorer.h"
#include "desktop/explorer/folder_view.h"
#include "desktop/forms/dialog.h"
#include "desktop/support/explorer_test_support.h"
#include "desktop/support/run_events.h"
#include "support/ui/fake_folder_viewmodel.h"

namespace ov {
namespace {

using strings = std::vector<std::string>;
using test::fake_folder_viewmodel;

// Every file gets the same size text, so a different text in column 1 can only come from a later
// change.
file_row file(std::int32_t id, const std::string& name, FileState state = FileState::remote) {
  return file_row{id, state, false, name, "1 KB"};
}

// Separators become "-", so one comparison covers the texts, their order and their grouping.
std::vector<std::string> texts(const QList<QAction*>& actions) {
  std::vector<std::string> found;
  for (const QAction* action : actions) found.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  return found;
}

// The window's furniture as the view makes it, and an explorer over fake
// folder viewmodels: the root lists Photos (12, with 2019 (20) and two
// files), Work (15, one file) and two files of its own, a.txt cached.
class FileExplorerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clicks and drops aim at the visualRect() of a row, so the window needs room to lay the rows
    // out.
    window.resize(900, 600);
    auto* central = new QWidget;
    auto* outer = new QVBoxLayout(central);
    inner = new QVBoxLayout;
    outer->addLayout(inner);
    window.setCentralWidget(central);
    toolbar = new QToolBar(&window);
    window.addToolBar(toolbar);
    window.show();

    root->folders = {folder_row{12, false, "Photos"}, folder_row{15, false, "Work"}};
    // a.txt is the only cached file; the others take the default state, remote.
    root->files = {file(7, "a.txt", FileState::cached), file(8, "b.jpg")};
    photos->folders = {folder_row{20, false, "2019"}};
    photos->files = {file(70, "x.jpg"), file(71, "y.txt")};
    work->files = {file(80, "plan.txt")};
    year->files = {file(90, "z.mov")};
    // The keys must match the ids in the folder rows above: opening row 12 is to lead to photos,
    // 15 to work and, inside Photos, 20 to year.
    root->children[12] = photos;
    root->children[15] = work;
    photos->children[20] = year;

    explorer = std::make_shared<file_explorer>(&screens, inner, root, root, user, nullptr, settings, toolbar,
                                               window.menuBar(), nullptr);
    // The stack holds a second strong reference, so the explorer lives until both this and the
    // member are gone.
    screens.push_back(explorer);
  }
  void TearDown() override {
    // The stack lets go first, then the explorer closes while the window and toolbar still exist.
    // The pointer is null after a test that has already released it.
    screens.clear();
    if (explorer) explorer->close();
  }

  void show_and_attach() {
    // show() alone gives a root with a waiting row; the events that follow load the viewmodel and
    // fill in the rows.
    explorer->show();
    test::settle_events();
  }

  QStandardItemModel& model() const { return *explorer->model(); }
  QModelIndex root_index() const { return model().index(0, 0); }
  // Indexes are worked out at each call, so they stay right after rows are rebuilt. The row
  // numbers rest on folders coming before files: Photos 0, Work 1, a.txt 2, b.jpg 3.
  QModelIndex child(const QModelIndex& parent, int row) const { return model().index(row, 0, parent); }
  QModelIndex photos_index() const { return child(root_index(), 0); }
  QModelIndex work_index() const { return child(root_index(), 1); }
  QModelIndex cached_file_index() const { return child(root_index(), 2); }
  QModelIndex remote_file_index() const { return child(root_index(), 3); }
  // Opens Photos, Work and Photos/2019 as the user does, by expanding them.
  void expand_all_folders() {
    explorer->tree()->expand(photos_index());
    explorer->tree()->expand(work_index());
    // Has to come after Photos is expanded: before that, row 0 in it is the placeholder and not
    // 2019.
    explorer->tree()->expand(child(photos_index(), 0));
  }

  // Replaces the selection, adding whole rows one by one, so each step reaches the explorer as a
  // change of its own.
  void select(const std::vector<QModelIndex>& rows) {
    QItemSelectionModel* selection = explorer->tree()->selectionModel();
    selection->clearSelection();
    for (const QModelIndex& row : rows) selection->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The last row becomes the current one, as a click would make it; NoUpdate keeps the selection
    // just built. An empty list leaves the current row where it was.
    if (!rows.empty()) selection->setCurrentIndex(rows.back(), QItemSelectionModel::NoUpdate);
  }

  QAction* action(const char* name) const { return window.findChild<QAction*>(QLatin1String(name)); }

  // An action that cannot be found is reported as a failure, so it does not pass for one that is
  // merely disabled.
  std::set<std::string> enabled_actions() const {
    std::set<std::string> names;
    for (const char* name :
         {"action_upload_files", "action_upload_folder", "action_create_folder", "action_rename", "action_open",
          "action_download", "action_delete", "action_download_toolbar", "action_delete_toolbar", "action_save"}) {
      const QAction* found = action(name);
      if (!found) ADD_FAILURE() << name << " is missing";
      if (found && found->isEnabled()) names.insert(name);
    }
    return names;
  }

  // Members are destroyed in reverse order: the explorer goes first and the window, which owns the
  // widgets, last.
  QMainWindow window;
  QVBoxLayout* inner = nullptr;
  QToolBar* toolbar = nullptr;
  screen_stack screens;
  std::shared_ptr<fake_folder_viewmodel> root = std::make_shared<fake_folder_viewmodel>(0);
  std::shared_ptr<fake_folder_viewmodel> photos = std::make_shared<fake_folder_viewmodel>(12);
  std::shared_ptr<fake_folder_viewmodel> work = std::make_shared<fake_folder_viewmodel>(15);
  std::shared_ptr<fake_folder_viewmodel> year = std::make_shared<fake_folder_viewmodel>(20);
  // Negative ids keep the viewmodels of the profile and settings dialogs apart from those of the
  // folders.
  std::shared_ptr<fake_folder_viewmodel> user = std::make_shared<fake_folder_viewmodel>(-100);
  std::shared_ptr<fake_folder_viewmodel> settings = std::make_shared<fake_folder_viewmodel>(-101);
  std::shared_ptr<file_explorer> explorer;
};

// What puts something into a folder. These are enabled with nothing selected too, as the root then
// takes it.
const std::set<std::string> into_folder{"action_upload_files", "action_upload_folder", "action_create_folder"};
// What works on any number of selected rows, across folders as well.
const std::set<std::string> on_many{"action_download", "action_delete", "action_download_toolbar",
                                    "action_delete_toolbar", "action_save"};

// The first set is taken by value, so joining leaves the shared constants as they are.
std::set<std::string> joined(std::set<std::string> a, const std::set<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

TEST_F(FileExplorerTest, ShowsTheRootWaitingThenTheRootFoldersRows) {
  explorer->show();
  ASSERT_TRUE(explorer->tree());
  EXPECT_EQ(explorer->tree()->objectName(), "view");
  EXPECT_EQ(explorer->tree()->parentWidget(), explorer->widget());
  EXPECT_EQ(explorer->tree()->dragDropMode(), QAbstractItemView::DropOnly);
  EXPECT_EQ(explorer->tree()->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(model().rowCount(), 1);
  EXPECT_EQ(root_index().data().toString(), "root");
  // One waiting row stands in for the listing, and no action is enabled while it does.
  ASSERT_EQ(model().rowCount(root_index()), 1);
  EXPECT_EQ(child(root_index(), 0).data().toString(), "Please wait...");
  EXPECT_TRUE(explorer->tree()->isExpanded(root_index()));
  EXPECT_TRUE(enabled_actions().empty());

  // The toolbar puts uploading files before uploading a folder; the File menu below has them the
  // other way round, so the two lists are compared separately.
  EXPECT_EQ(texts(toolbar->actions()),
            (strings{"Upload f&iles to a Kelvo folder", "Upload a f&older to a Kelvo folder", "&Create new folder",
                     "&Rename file or folder", "&Download selected files from Kelvo",
                     "Dele&te selected files from Kelvo", "&Save selected files already downloaded to disk"}));
  const QList<QAction*> menus = window.menuBar()->actions();
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0]->text(), "&File");
  EXPECT_EQ(texts(menus[0]->menu()->actions()),
            (strings{"Upload a f&older to a Kelvo folder", "Upload f&iles to a Kelvo folder", "&Create new folder",
                     "&Rename file or folder", "-", "&Download selected files from Kelvo",
                     "Dele&te selected files from Kelvo", "&Save selected files already downloaded to disk"}));
  EXPECT_EQ(menus[1]->text(), "&Tools");
  EXPECT_EQ(texts(menus[1]->menu()->actions()), (strings{"My &Profile", "My &Settings"}));
  EXPECT_EQ(texts(explorer->context_menu()->actions()), (strings{"&Open", "&Download", "-", "Dele&te"}));
  // show() itself must not call the viewmodel; loading waits for the event loop.
  EXPECT_TRUE(root->calls.empty());

  test::settle_events();
  // The whole list is compared: onload comes before set_view, and each comes once.
  EXPECT_EQ(root->calls, (strings{"onload", "set_view"}));
  // Two folders and two files take the place of the waiting row.
  EXPECT_EQ(model().rowCount(root_index()), 4);
  EXPECT_EQ(photos_index().data().toString(), "Photos");
  EXPECT_EQ(remote_file_index().data().toString(), "b.jpg");
  EXPECT_EQ(enabled_actions(), into_folder);
  EXPECT_EQ(explorer->tree()->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(FileExplorerTest, ActionsFollowWhatIsSelected) {
  show_and_attach();
  expand_all_folders();
  struct actions_case {
    const char* what;
    std::vector<QModelIndex> rows;
    std::set<std::string> enabled;
  };
  // One file can be renamed or opened; one folder can be renamed and can take uploads. Two rows
  // leave only what works on many, even when they lie in different folders. The root row enables
  // the same as no selection, so it can be neither deleted nor downloaded.
  const std::vector<actions_case> cases = {
      {"nothing", {}, into_folder},
      {"one file", {remote_file_index()}, joined(on_many, {"action_rename", "action_open"})},
      {"one folder", {photos_index()}, joined(joined(on_many, into_folder), {"action_rename"})},
      {"a file and a folder", {photos_index(), remote_file_index()}, on_many},
      {"files of two folders", {child(photos_index(), 1), child(work_index(), 0)}, on_many},
      {"the root row", {root_index()}, into_folder},
  };
  for (const actions_case& c : cases) {
    select(c.rows);
    EXPECT_EQ(enabled_actions(), c.enabled) << c.what;
  }
}

TEST_F(FileExplorerTest, TheSelectionReachesTheViewmodelOfEachFolder) {
  show_and_attach();
  expand_all_folders();
  // 2019, x.jpg and y.txt, in that order; the indexes below rest on it.
  ASSERT_EQ(model().rowCount(photos_index()), 3);
  const QModelIndex year_index = child(photos_index(), 0);
  const QModelIndex x_jpg = child(photos_index(), 1);
  const QModelIndex plan = child(work_index(), 0);
  const QModelIndex z_mov = child(year_index, 0);
  root->calls.clear();

  select({x_jpg, plan});
  // The noted line holds 1 for selected or 0 for deselected, then folder ids, then file ids. Each
  // viewmodel hears only of rows it lists: x.jpg is 70 in Photos, plan.txt 80 in Work.
  EXPECT_EQ(photos->calls_starting("set_selection 1"), strings{"set_selection 1 [] [70]"});
  EXPECT_EQ(work->calls_starting("set_selection 1"), strings{"set_selection 1 [] [80]"});
  // These are the folders that list the selected rows, not selected folders: only files are
  // selected here, and the answer is 12 and 15.
  EXPECT_EQ(selected_folder_ids(model(), *explorer->tree()), (std::vector<std::int32_t>{12, 15}));

  // A sub-folder with a file inside it: its parent's viewmodel acts for both.
  select({year_index, z_mov});
  // The last call is read, as Photos has already noted the selection of x.jpg.
  EXPECT_EQ(photos->calls_starting("set_selection 1").back(), "set_selection 1 [20] []");
  EXPECT_EQ(year->calls_starting("set_selection 1").back(), "set_selection 1 [] [90]");
  // Folder 20 lists z.mov but is left out: it is selected itself, and its parent, 12, acts for all
  // that is in it.
  EXPECT_EQ(selected_folder_ids(model(), *explorer->tree()), std::vector<std::int32_t>{12});
  // selected_ids() gives the rows themselves and leaves nothing out: folder 20 and the file 90
  // within it.
  const selection_ids ids = selected_ids(model(), *explorer->tree());
  EXPECT_EQ(ids.folder_ids, std::vector<std::int32_t>{20});
  EXPECT_EQ(ids.file_ids, std::vector<std::int32_t>{90});
  explorer->download_selected();
  // Action 5 is the download. It goes to Photos once and not to 2019, or z.mov would be asked for
  // twice.
  EXPECT_EQ(photos->calls_starting("on_action"), strings{"on_action 5"});
  EXPECT_TRUE(year->calls_starting("on_action").empty());
  EXPECT_FALSE(explorer->tree()->selectionModel()->hasSelection());
  // 2019 got no action but is still told that its file is deselected, so its count does not go
  // stale.
  EXPECT_EQ(year->calls_starting("set_selection 0").back(), "set_selection 0 [] [90]");
  EXPECT_EQ(enabled_actions(), into_folder);

  // The root row is listed by no folder; a placeholder counts nowhere.
  root->calls.clear();
  explorer->tree()->collapse(work_index());
  const auto& views = explorer->folder_views();
  // After the collapse and these rebuilds the first row in Work is the placeholder again, as the
  // assert confirms.
  views.at(15)->rebuild();
  views.at(0)->rebuild();
  ASSERT_EQ(child(work_index(), 0).data().toString(), "No files");
  // With auto scroll on, making the placeholder current would call scrollTo(), which expands the
  // folders above the row it goes to.
  explorer->tree()->setAutoScroll(false);
  select({root_index(), child(work_index(), 0)});
  ASSERT_TRUE(explorer->tree()->selectionModel()->isSelected(child(work_index(), 0)));
  // The root row is reported to the root's own viewmodel under id 0, as there is no parent to
  // tell; the placeholder adds no call to this list.
  EXPECT_EQ(root->calls_starting("set_selection"), strings{"set_selection 1 [0] []"});
  // An id of -1 in a call would mean the placeholder had been passed on as if it were a folder.
  EXPECT_TRUE(work->calls_starting("set_selection 1 [-1]").empty());
  const selection_ids root_ids = selected_ids(model(), *explorer->tree());
  // As a selected row the root still counts, under id 0, while the check after next finds no
  // folder that lists it.
  EXPECT_EQ(root_ids.folder_ids, std::vector<std::int32_t>{0});
  EXPECT_TRUE(root_ids.file_ids.empty());
  EXPECT_TRUE(selected_folder_ids(model(), *explorer->tree()).empty());
  EXPECT_EQ(enabled_actions(), into_folder);
}

TEST_F(FileExplorerTest, APlaceholderIsNoFolderForAnything) {
  show_and_attach();
  // Photos has not been expanded, so the placeholder is its only content.
  const QModelIndex placeholder = child(photos_index(), 0);
  ASSERT_EQ(placeholder.data().toString(), "No files");
  // Made current, a row inside a collapsed folder would expand it.
  explorer->tree()->setAutoScroll(false);
  select({placeholder});
  // If the placeholder were not current, the calls below would do nothing for another reason and
  // the test would prove little.
  ASSERT_EQ(explorer->tree()->currentIndex(), placeholder);
  EXPECT_EQ(explorer->current_folder_view(), nullptr);
  explorer->create_folder();
  explorer->rename_current();
  explorer->download_selected();
  // Selected again, as an action may have cleared the selection and the save has to meet the
  // placeholder selected.
  select({placeholder});
  bool asked = false;
  auto answer = test::answer_file_dialog([&](QFileDialog& dialog) {
    asked = true;
    dialog.reject();
  });
  explorer->save_selected();
  EXPECT_FALSE(asked);
  // Both the folder and its parent are searched, since either might have been given the
  // placeholder as one of its rows.
  for (const auto* viewmodel : {root.get(), photos.get()}) {
    for (const std::string& call : viewmodel->calls) {
      EXPECT_EQ(call.find("-1"), std::string::npos) << call;
      EXPECT_EQ(call.rfind("on_action", 0), std::string::npos) << call;
    }
  }
  // Selecting the placeholder must not open Photos either.
  EXPECT_TRUE(root->calls_starting("open_folder").empty());
}

TEST_F(FileExplorerTest, ExpandingOpensAFolderOnceAndAgainShowsTheKeptRows) {
  show_and_attach();
  explorer->tree()->expand(photos_index());
  EXPECT_EQ(root->calls_starting("open_folder"), strings{"open_folder 12"});
  EXPECT_EQ(photos->calls, (strings{"onload", "set_view"}));
  ASSERT_EQ(model().rowCount(photos_index()), 3);
  EXPECT_EQ(child(photos_index(), 0).data().toString(), "2019");
  // 2019 is listed but not opened, so it holds just its placeholder.
  EXPECT_EQ(model().rowCount(child(photos_index(), 0)), 1);

  // The viewmodel changes its rows behind the view's back: a new expansion
  // shows what the view was told, and asks nothing.
  photos->files.push_back(file(72, "new.txt"));
  explorer->tree()->collapse(photos_index());
  explorer->tree()->expand(photos_index());
  // Still three rows, not four: new.txt was added to the fake's list without telling the view, and
  // expanding again does not read that list.
  EXPECT_EQ(model().rowCount(photos_index()), 3);
  EXPECT_EQ(root->calls_starting("open_folder").size(), 1u);
  EXPECT_EQ(photos->calls, (strings{"onload", "set_view"}));
}

TEST_F(FileExplorerTest, DoubleClickOpensACachedFileAndDownloadsAnyOther) {
  show_and_attach();
  // The plain click comes first because the view takes a double click only on the row that was
  // last pressed.
  const auto double_click = [&](const QModelIndex& index) {
    QTest::mouseClick(explorer->tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      explorer->tree()->visualRect(index).center());
    QTest::mouseDClick(explorer->tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       explorer->tree()->visualRect(index).center());
  };
  double_click(cached_file_index());
  // The argument is the file's place among the folder's files, not its id: a.txt has id 7 and
  // place 0.
  EXPECT_EQ(root->calls_starting("open_file"), strings{"open_file 0"});
  EXPECT_TRUE(root->calls_starting("on_action").empty());
  EXPECT_FALSE(explorer->tree()->selectionModel()->hasSelection());

  double_click(remote_file_index());
  // b.jpg is not cached, so it gets the download action, and the count of opened files stays at
  // one.
  EXPECT_EQ(root->calls_starting("on_action"), strings{"on_action 5"});
  EXPECT_EQ(root->calls_starting("open_file").size(), 1u);
  EXPECT_FALSE(explorer->tree()->selectionModel()->hasSelection());

  // A folder opens by expanding, not through the viewmodel.
  double_click(work_index());
  // Still the one download of b.jpg: double-clicking Work sent the root no action.
  EXPECT_EQ(root->calls_starting("on_action").size(), 1u);
  // An editable item would answer a double click by opening an editor in the row.
  EXPECT_FALSE(model().item(0)->child(0)->isEditable());
}

TEST_F(FileExplorerTest, DownloadAndDeleteActOnEachFolderAndClearTheSelection) {
  show_and_attach();
  expand_all_folders();
  // A file of the root and y.txt of Photos: one action has to reach two viewmodels.
  select({remote_file_index(), child(photos_index(), 2)});
  action("action_download_toolbar")->trigger();
  EXPECT_EQ(root->calls_starting("on_action"), strings{"on_action 5"});
  EXPECT_EQ(photos->calls_starting("on_action"), strings{"on_action 5"});
  EXPECT_FALSE(explorer->tree()->selectionModel()->hasSelection());

  select({photos_index()});
  action("action_delete")->trigger();
  // Action 6 is the delete. It goes to the root, which lists Photos, and not to the viewmodel of
  // Photos.
  EXPECT_EQ(root->calls_starting("on_action").back(), "on_action 6");
  EXPECT_FALSE(explorer->tree()->selectionModel()->hasSelection());
  // The explorer opens no dialog of its own before passing the delete on.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(enabled_actions(), into_folder);
}

TEST_F(FileExplorerTest, RenameAndNewFolderGoToTheFolderThatListsTheRow) {
  show_and_attach();
  expand_all_folders();
  select({});
  explorer->create_folder();
  // Action 8 creates a folder; with nothing selected the root takes it.
  EXPECT_EQ(root->calls_starting("on_action"), strings{"on_action 8"});
  select({photos_index()});
  explorer->create_folder();
  // The same selected row leads to two viewmodels: a new folder goes inside Photos, while the
  // rename, action 7, goes to the root, which lists Photos.
  explorer->rename_current();
  EXPECT_EQ(photos->calls_starting("on_action"), strings{"on_action 8"});
  EXPECT_EQ(root->calls_starting("on_action").back(), "on_action 7");
  select({child(photos_index(), 1)});
  explorer->rename_current();
  explorer->create_folder();
  EXPECT_EQ(photos->calls_starting("on_action").back(), "on_action 7");
  // Two calls in all, 8 and then 7: with a file selected, create_folder() added none to Photos.
  EXPECT_EQ(photos->calls_starting("on_action").size(), 2u);
  select({root_index()});
  explorer->rename_current();
  EXPECT_EQ(root->calls_starting("on_action").back(), "on_action 7");
  // The selection stays.
  EXPECT_TRUE(explorer->tree()->selectionModel()->isRowSelected(0, QModelIndex()));
}

TEST_F(FileExplorerTest, UploadsGoThroughTheFileDialog) {
  show_and_attach();
  test::local_tree local;
  // The name holds a space and a letter of two bytes in UTF-8, so splitting at spaces or a wrong
  // encoding would show in the noted call.
  const std::string chosen = local.file("b \xc3\xa9.txt");
  // The local folder gets a file and an empty sub-folder, to see that the upload lists both kinds.
  local.file("Photos/x.jpg");
  local.folder("Photos/2019");

  select({photos_index()});
  auto answer_files = test::answer_file_dialog([&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
    dialog.selectFile(QString::fromStdString(chosen));
    static_cast<QDialog&>(dialog).accept();
  });
  action("action_upload_files")->trigger();
  // Noted with the file's name and then its full path. Photos takes the upload because it is the
  // selected folder.
  EXPECT_EQ(photos->calls_starting("upload_files"), strings{"upload_files b \xc3\xa9.txt " + chosen + " 0"});

  // This leaves the current row alone, yet with nothing selected the upload goes to the root.
  select({});
  auto answer_folder = test::answer_file_dialog([&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
    dialog.selectFile(QString::fromStdString(local.root + "/Photos"));
    static_cast<QDialog&>(dialog).accept();
  });
  action("action_upload_folder")->trigger();
  // First the directory that holds the chosen folder, then files and folders relative to it. The
  // chosen folder is in the list itself, and so is 2019, although it is empty.
  EXPECT_EQ(root->calls_starting("upload_folder"),
            strings{"upload_folder " + local.root + " [Photos/x.jpg] [Photos,Photos/2019]"});

  auto answer_cancel = test::answer_file_dialog([&](QFileDialog& dialog) { dialog.reject(); });
  action("action_upload_files")->trigger();
  // The prefix matches uploads of files and of folders alike, so the one call is the folder from
  // before and the cancelled dialog added none.
  EXPECT_EQ(root->calls_starting("upload").size(), 1u);
}

// The chooser is a window of its own: when the explorer goes while it is
// open (a sign-out), it closes with nothing chosen.
TEST_F(FileExplorerTest, AFileDialogClosesWithTheExplorer) {
  show_and_attach();
  test::local_tree local;
  const std::string chosen = local.file("a.txt");
  QPointer<QFileDialog> shown;
  auto answer = test::answer_file_dialog([&](QFileDialog& dialog) {
    shown = &dialog;
    // Having no parent, the chooser is not taken down with the window, so the explorer has to
    // close it.
    EXPECT_EQ(dialog.parentWidget(), nullptr);
    // A file is already chosen when the explorer closes, so a dialog that ended as accepted would
    // show up as an upload.
    dialog.selectFile(QString::fromStdString(chosen));
    // Runs inside the chooser's own event loop, while the trigger below has not returned yet.
    explorer->close();
  });
  action("action_upload_files")->trigger();
  EXPECT_TRUE(shown.isNull()) << "the chooser went when it returned";
  EXPECT_TRUE(root->calls_starting("upload").empty());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(FileExplorerTest, APipeChosenInTheUploadDialogIsNotUploaded) {
  show_and_attach();
  test::local_tree local;
  local.file("real.txt");
  const std::string pipe = local.root + "/pipe.txt";
  // The pipe is named like a text file, so only the kind of file can tell it apart, not its
  // ending.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  select({photos_index()});
  auto answer = test::answer_file_dialog([&](QFileDialog& dialog) {
    dialog.selectFile(QString::fromStdString(pipe));
    static_cast<QDialog&>(dialog).accept();
  });
  action("action_upload_files")->trigger();
  EXPECT_TRUE(photos->calls_starting("upload").empty());
}

// The message line under the tree: what a save came to, as plain text,
// hidden while there is nothing to say.
TEST_F(FileExplorerTest, TheMessageLineShowsItsTextPlainUnderTheTree) {
  show_and_attach();
  auto* line = window.findChild<QLabel*>(QStringLiteral("message"));
  ASSERT_TRUE(line);
  EXPECT_FALSE(line->isVisible());
  // The markup in the text would be drawn as bold if the label were left to detect the format.
  const std::string text =
      "Saved 3 files. 2 files were saved under another name, as the name was taken. Could not save: <b>a</b>/x.jpg.";
  explorer->show_message(text);
  test::settle_events();
  EXPECT_TRUE(line->isVisible());
  EXPECT_EQ(line->text().toStdString(), text);
  EXPECT_EQ(line->textFormat(), Qt::PlainText);
  const QRect tree = explorer->tree()->geometry();
  EXPECT_GE(line->geometry().top(), tree.bottom()) << "below the tree, not over it";
  // The text is long enough to wrap, so the label's height is held against what it needs at its
  // present width.
  EXPECT_GE(line->height(), line->heightForWidth(line->width())) << "not cut off";
  // A picture is written only when the variable names a directory; the checks do not depend on it.
  if (const char* shots = std::getenv("KELVO_SHOT_DIR")) window.grab().save(QString(shots) + "/explorer-message.png");
  explorer->show_message("");
  test::settle_events();
  EXPECT_FALSE(line->isVisible());
}

TEST_F(FileExplorerTest, SaveAsksForAFolderOnlyWithASelection) {
  show_and_attach();
  test::local_tree local;
  {
    // Were a dialog to open, this would close it instead of hanging.
    bool asked = false;
    auto answer = test::answer_file_dialog([&](QFileDialog& dialog) {
      asked = true;
      dialog.reject();
    });
    // With nothing selected the action is disabled and trigger() would do nothing. Enabling it by
    // hand puts the explorer's own check of the selection to the test.
    action("action_save")->setEnabled(true);
    action("action_save")->trigger();
    EXPECT_FALSE(asked);
  }

  select({remote_file_index(), photos_index()});
  auto answer6 = test::answer_file_dialog([&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
    dialog.reject();
  });
  action("action_save")->trigger();
  // A cancelled chooser asks for no copy.
  EXPECT_TRUE(root->calls_starting("download_to").empty());

  auto answer7 = test::answer_file_dialog([&](QFileDialog& dialog) {
    dialog.selectFile(QString::fromStdString(local.root));
    static_cast<QDialog&>(dialog).accept();
  });
  // The rows are not selected again: the cancelled save left the selection in place.
  action("action_save")->trigger();
  // One call carries both rows, folder ids first and then file ids: Photos is 12 and b.jpg is 8.
  EXPECT_EQ(root->calls_starting("download_to"), strings{"download_to " + local.root + " [12] [8]"});
  // Saving keeps the selection, unlike download and delete, which clear it.
  EXPECT_TRUE(explorer->tree()->selectionModel()->hasSelection());
}

TEST_F(FileExplorerTest, AFileDroppedOnAFolderNotOpenedYetGoesIntoIt) {
  show_and_attach();
  test::local_tree local;
  // The events keep only a pointer to this data, so it has to outlive all three of them.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(local.file("a.txt")))});
  const QPoint at = explorer->tree()->visualRect(work_index()).center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // Enter, move and drop are sent in the order Qt delivers them in a real drag.
  QApplication::sendEvent(explorer->tree()->viewport(), &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(explorer->tree()->viewport(), &move);
  EXPECT_EQ(work->calls_starting("set_selection"), strings{});
  // Hovering selects the row, and the root hears of it since it lists Work. Work's own viewmodel
  // hears nothing, as the folder is not opened by the hover.
  EXPECT_EQ(root->calls_starting("set_selection 1"), strings{"set_selection 1 [15] []"});
  EXPECT_EQ(enabled_actions(), joined(joined(on_many, into_folder), {"action_rename"}));
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(explorer->tree()->viewport(), &drop);
  // The folder is opened only by the drop, and has to be before its viewmodel can take the file.
  EXPECT_EQ(root->calls_starting("open_folder"), strings{"open_folder 15"});
  // Even a single dropped file goes through upload_folder, with its directory, the relative name
  // and no folders.
  EXPECT_EQ(work->calls_starting("upload_folder"), strings{"upload_folder " + local.root + " [a.txt] []"});
  // The selection made by hovering is gone after the drop, so the actions are back to those of no
  // selection.
  EXPECT_EQ(enabled_actions(), into_folder);
}

TEST_F(FileExplorerTest, ProfileSettingsAndTheViewmodelsDialogsOpenModallyOverTheRoot) {
  show_and_attach();
  // shown is the viewmodel whose dialog is expected; its onload call proves that the right one
  // opened.
  struct dialog_case {
    const char* what;
    std::function<void()> open;
    fake_folder_viewmodel* shown;
  };
  auto rename_dialog = std::make_shared<fake_folder_viewmodel>(-102);
  // The first two open from the menu, the third through the form view the root viewmodel was
  // given.
  const dialog_case cases[] = {
      {"My Profile", [&] { action("action_profile")->trigger(); }, user.get()},
      {"My Settings", [&] { action("action_settings")->trigger(); }, settings.get()},
      {"a folder's dialog", [&] { root->form_view->push_form(rename_dialog); }, rename_dialog.get()},
  };
  for (const dialog_case& c : cases) {
    // Each case waits for a fresh onload call in the root, so the one left by the case before has
    // to go.
    root->calls.clear();
    c.open();
    QPointer<QWidget> shown = QApplication::activeModalWidget();
    ASSERT_TRUE(qobject_cast<dialog*>(shown)) << c.what;
    // Loading arrives through the event loop after the dialog is up, so it is waited for.
    ASSERT_TRUE(test::run_events_until([&] { return !c.shown->calls_starting("onload").empty(); })) << c.what;
    shown->close();
    // The opener hears of the closed dialog.
    ASSERT_TRUE(test::run_events_until([&] { return !root->calls_starting("onload empty").empty(); })) << c.what;
    // Waits until the dialog is deleted, so that the next case cannot pick it up as the active
    // modal widget.
    ASSERT_TRUE(test::run_events_until([&] { return shown.isNull(); })) << c.what;
  }
  EXPECT_TRUE(action("action_profile")->isEnabled());
  EXPECT_TRUE(action("action_settings")->isEnabled());
}

TEST_F(FileExplorerTest, TheContextMenuOpensWhereAsked) {
  show_and_attach();
  select({remote_file_index()});
  // The signal is sent directly, in place of a right click; its position is relative to the tree's
  // viewport.
  emit explorer->tree()->customContextMenuRequested(explorer->tree()->visualRect(remote_file_index()).center());
  ASSERT_TRUE(explorer->context_menu()->isVisible());
  EXPECT_TRUE(action("action_open")->isEnabled());
  // An open popup takes the mouse and keyboard, so it is put away before the test ends.
  explorer->context_menu()->hide();
}

TEST_F(FileExplorerTest, ClosingTakesEverythingAway) {
  show_and_attach();
  explorer->tree()->expand(photos_index());
  // A weak reference, so that watching the explorer does not keep it alive.
  std::weak_ptr<file_explorer> weak = explorer;
  explorer->close();
  EXPECT_TRUE(toolbar->actions().isEmpty());
  EXPECT_TRUE(window.menuBar()->actions().isEmpty());
  EXPECT_EQ(explorer->widget(), nullptr);
  // An expanded sub-folder's view has to go as well as the root's, which is why Photos was opened
  // first.
  EXPECT_TRUE(explorer->folder_views().empty());
  EXPECT_EQ(explorer->find_folder_item(0), nullptr);
  EXPECT_EQ(window.findChild<QAction*>("action_upload_files"), nullptr);
  EXPECT_EQ(window.findChild<QMenu*>("menu_file"), nullptr);
  // Late calls from the viewmodels reach no rows.
  root->view->insert_file(0, file(99, "late.txt"));
  // Photos was opened before the close, so its fake still has a view to call, as a late progress
  // report would.
  photos->view->set_file_text(0, "3 %");
  // Nothing else holds the explorer: the viewmodels keep it weakly.
  screens.clear();
  explorer.reset();
  EXPECT_TRUE(weak.expired());
}

TEST_F(FileExplorerTest, ALargeFolderIsBuiltInSlicesAndKeepsItsChanges) {
  std::vector<file_row> many;
  // Ids run from 1000 to 30999 and names from f0.txt to f29999.txt, so a row's id and name both
  // tell where it began.
  for (int i = 0; i < 30000; ++i) many.push_back(file(1000 + i, "f" + std::to_string(i) + ".txt"));
  root->files = many;
  show_and_attach();
  const auto& view = explorer->folder_views().at(0);
  // Changes while the rows are being built land where the records are.
  view->insert_file(0, file(1, "first.txt"));
  // Place 29999 is counted after first.txt went in at the front, so the file removed is
  // f29998.txt.
  view->remove_file(29999);
  // Place 1 is now f0.txt, behind first.txt.
  view->set_file_text(1, "42 %");
  view->insert_folder(0, folder_row{16, false, "New"});
  ASSERT_TRUE(test::run_events_until([&] { return !view->building(); }));
  // Three folders, with New added, and 30000 files: one came and one went.
  ASSERT_EQ(model().rowCount(root_index()), 3 + 30000);
  EXPECT_EQ(child(root_index(), 0).data().toString(), "New");
  EXPECT_EQ(child(root_index(), 3).data().toString(), "first.txt");
  // Row 4 is three folders and first.txt further down, so it is f0.txt, and column 1 shows the new
  // text.
  EXPECT_EQ(model().index(4, 1, root_index()).data().toString(), "42 %");
  // Place 29998 is f29997.txt, moved down by one. The next place is f29999.txt, with the removed
  // f29998.txt missing between them.
  EXPECT_EQ(child(root_index(), 3 + 29998).data().toString(), "f29997.txt");
  EXPECT_EQ(child(root_index(), 3 + 29999).data().toString(), "f29999.txt");
  // Every 997th row is compared, 31 in all, spread over the whole list. Taking off the three
  // folders turns a tree row into a place in file_rows(), and both must name the same file.
  for (int row = 3; row < model().rowCount(root_index()); row += 997) {
    EXPECT_EQ(item_key(child(root_index(), row)).file_id, view->file_rows()[row - 3].id) << row;
  }
}

}  // namespace
}  // namespace ov
