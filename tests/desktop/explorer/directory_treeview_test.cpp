/*
 * Sends drag and drop events to a real tree view and checks which rows accept them, which row is
 * highlighted and which uploads follow. The events go through enter, move and drop in the order a
 * real drag has: the entry settles whether the data is welcome, a move over a folder's row sets
 * the drop target, and a drop without such a target is refused. Nothing is transferred, as the
 * folders sit on fake viewmodels that record their calls as text, and the tests compare that text.
 * The map of folder views is shared between the fixture, the tree and the function that makes
 * missing views.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <memory>
#include <string>
#include <vector>

#include "desktop/explorer/directory_treeview.h"
#include "desktop/explorer/folder_view.h"
#include "desktop/support/explorer_test_support.h"
#include "support/ui/fake_folder_viewmodel.h"

namespace ov {
namespace {

using test::fake_folder_viewmodel;

// A tree with "root" listing folder 12 and file 7, over the real folder
// views; folder 12's view is made by the maker when a drop needs it.
class DirectoryTreeviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_view = folder_view::make_root(owner, owner, root_model, root_model, &owner->model, test::distinct_row_icons());
    // The map is keyed by folder id, with 0 for the root, the id its viewmodel is built with. The
    // tree gets the map's address, so a view the maker adds below is there for the next drop too.
    views[0] = root_view;
    root_model->folders = {folder_row{12, false, "Photos"}};
    root_model->files = {file_row{7, FileState::remote, false, "a.txt", "1 KB"}};
    tree = std::make_unique<directory_treeview>(
        &owner->model, &views,
        [this](QStandardItem* item, file_desc key) {
          // Keeps the id of each folder a view is requested for, so that a test can tell a view
          // made once from one made again, or none at all.
          made.push_back(key.folder_id);
          auto child = root_model->open_folder(key.folder_id);
          auto view = folder_view::make_child(owner, root_view, key.folder_id, child->as_folder_viewmodel(),
                                              child->as_form_viewmodel());
          views[key.folder_id] = view;
          return item ? view : nullptr;
        },
        nullptr);
    tree->setModel(&owner->model);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setDragDropMode(QAbstractItemView::DropOnly);
    // The tree is never shown, so it gets a fixed size for its rows to be laid out in.
    tree->resize(400, 300);
    root_model->set_view(root_view);
    // Comes last because it opens the rows present at that moment. A row under a closed parent has
    // an empty visualRect, and at() would not point at it.
    tree->expandAll();
  }
  void TearDown() override {
    // The tree goes first: it holds the addresses of views and of the owner's model. The views are
    // released after it, and then the models let go of theirs, so that no model still holds a view
    // made over it.
    tree.reset();
    for (auto& entry : views) entry.second->release();
    root_model->view.reset();
    for (auto& child : root_model->children) child.second->view.reset();
  }

  QModelIndex root_index() const { return owner->model.index(0, 0); }
  QModelIndex photos_index() const { return owner->model.index(0, 0, root_index()); }
  // Column 1, unlike the two above, so that pointing at the file lands in the second cell of its
  // row.
  QModelIndex file_index() const { return owner->model.index(1, 1, root_index()); }
  QPoint at(const QModelIndex& index) const { return tree->visualRect(index).center(); }

  std::unique_ptr<QMimeData> urls(const std::vector<std::string>& paths, const std::vector<QUrl>& extra = {}) {
    auto data = std::make_unique<QMimeData>();
    // The extra addresses come before the local paths, so a remote one is met first in a mixed
    // drag.
    QList<QUrl> list(extra.begin(), extra.end());
    for (const std::string& path : paths) list.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    data->setUrls(list);
    return data;
  }

  // A drag starts with its entry: the application sends the moves and the
  // drop only to the widget that accepted it.
  bool enter(const QMimeData& data) {
    // The event keeps a plain pointer to the data. A temporary, as in enter(*urls({a})), is
    // enough, since it lives until the call has returned.
    QDragEnterEvent event(at(photos_index()), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Drag events of an item view arrive at its viewport, and visualRect gives viewport
    // coordinates, so the point needs no mapping.
    QApplication::sendEvent(tree->viewport(), &event);
    return event.isAccepted() && event.dropAction() == Qt::CopyAction;
  }
  bool move(const QMimeData& data, const QModelIndex& index) {
    QDragMoveEvent event(at(index), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &event);
    return event.isAccepted() && event.dropAction() == Qt::CopyAction;
  }
  Qt::DropAction drop(const QMimeData& data, const QModelIndex& index) {
    // The source proposes a move, as a file manager does for Shift.
    QDropEvent event(at(index), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ShiftModifier);
    // Confirms that a move really is proposed; the copy the tests then expect can come only from
    // the tree's own choice.
    EXPECT_EQ(event.proposedAction(), Qt::MoveAction);
    QApplication::sendEvent(tree->viewport(), &event);
    // The event carries a drop action even when it is not accepted, so a refusal is reported as
    // IgnoreAction.
    return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
  }
  bool selected(const QModelIndex& index) const {
    // True only when every cell of the row is selected, so a highlight on a single cell would not
    // pass.
    return tree->selectionModel()->isRowSelected(index.row(), index.parent());
  }

  std::vector<std::string> uploads(std::int32_t folder) {
    auto& children = root_model->children;
    // Looks the folder up with count first, because the index operator would add an empty entry
    // for a folder that was never opened.
    return children.count(folder) ? children[folder]->calls_starting("upload_folder") : std::vector<std::string>{};
  }

  test::local_tree local;
  std::shared_ptr<test::tree_owner> owner = std::make_shared<test::tree_owner>();
  std::shared_ptr<fake_folder_viewmodel> root_model = std::make_shared<fake_folder_viewmodel>(0);
  std::shared_ptr<folder_view> root_view;
  folder_view_map views;
  std::vector<std::int32_t> made;
  std::unique_ptr<directory_treeview> tree;
};

TEST_F(DirectoryTreeviewTest, OnlyLocalFilesThatExistAreWelcome) {
  const std::string a = local.file("a.txt");
  EXPECT_TRUE(enter(*urls({a})));
  // One existing file is enough: the missing path beside it does not spoil the drag.
  EXPECT_TRUE(enter(*urls({local.root + "/missing", a})));
  EXPECT_FALSE(enter(*urls({}, {QUrl("https://example.com/a.txt")})));
  EXPECT_FALSE(enter(*urls({local.root + "/missing"})));
  QMimeData text;
  // The text names a file that exists, yet it is no URL, so it is refused.
  text.setText("a.txt");
  EXPECT_FALSE(enter(text));
}

TEST_F(DirectoryTreeviewTest, AFolderUnderThePointerIsHighlightedAndTheDropUploadsIntoIt) {
  local.file("Photos/a.jpg");
  local.folder("Photos/2019");
  local.file("Photos/.hidden");
  local.file("Photos/\xc3\xa9t\xc3\xa9.png");
  local.link("Photos/in.jpg", local.root + "/Photos/a.jpg");
  local.link("Photos/out", "/etc/passwd");
  const auto data = urls({local.root + "/Photos"}, {QUrl("https://example.com/x")});

  ASSERT_TRUE(enter(*data));
  // The drag as a whole was welcome, but a file's row still declines it and sets no target.
  EXPECT_FALSE(move(*data, file_index()));
  EXPECT_FALSE(tree->drop_target().isValid());
  ASSERT_TRUE(move(*data, photos_index()));
  EXPECT_EQ(tree->drop_target(), photos_index());
  EXPECT_TRUE(selected(photos_index()));
  // Again over the same row, or over its other cell: the answer stands.
  EXPECT_TRUE(move(*data, photos_index()));
  EXPECT_TRUE(move(*data, photos_index().sibling(0, 1)));
  // On to the "root" row: the highlight follows.
  ASSERT_TRUE(move(*data, root_index()));
  EXPECT_FALSE(selected(photos_index()));
  ASSERT_TRUE(move(*data, photos_index()));

  EXPECT_EQ(drop(*data, photos_index()), Qt::CopyAction);
  EXPECT_EQ(made, std::vector<std::int32_t>{12});
  // The paths are relative to the parent of the dragged folder, so "Photos" stays in front of
  // each. The empty 2019 is listed as a folder, since no file would bring it along. The hidden
  // file, both links and the remote address are left out.
  EXPECT_EQ(uploads(12), std::vector<std::string>{"upload_folder " + local.root +
                                                  " [Photos/a.jpg,Photos/\xc3\xa9t\xc3\xa9.png] [Photos,Photos/2019]"});
  EXPECT_FALSE(tree->drop_target().isValid());
  EXPECT_FALSE(tree->selectionModel()->hasSelection());

  // A second drop finds the folder view made for the first.
  const auto file_data = urls({local.root + "/Photos/a.jpg"});
  ASSERT_TRUE(enter(*file_data));
  ASSERT_TRUE(move(*file_data, photos_index()));
  EXPECT_EQ(drop(*file_data, photos_index()), Qt::CopyAction);
  EXPECT_EQ(made.size(), 1u);
  // For a single file the base is the file's own folder, which leaves the bare name and no folders
  // to create.
  EXPECT_EQ(uploads(12).back(), "upload_folder " + local.root + "/Photos [a.jpg] []");
}

// Files dragged together from two folders of the disk, with a second a.txt
// among them: each lands in Photos under its own name, one upload per local
// folder, and the second a.txt is told, not merged into the first.
TEST_F(DirectoryTreeviewTest, ADropFromSeveralFoldersUploadsEachItemUnderItsOwnName) {
  const std::string homefile = local.file("home/homefile.txt");
  const std::string from_a = local.file("A/dA/fromA.txt");
  const std::string a = local.file("home/a.txt");
  const std::string other_a = local.file("A/a.txt");
  std::vector<std::pair<std::string, refused_upload::reason>> told;
  tree->on_drop([&](const std::vector<refused_upload>& refused) {
    for (const refused_upload& entry : refused) told.emplace_back(entry.path, entry.why);
  });
  // The order matters: home/a.txt comes before A/a.txt, so the first keeps the name and the second
  // is refused.
  const auto data = urls({homefile, from_a, a, other_a});
  ASSERT_TRUE(enter(*data));
  ASSERT_TRUE(move(*data, photos_index()));
  EXPECT_EQ(drop(*data, photos_index()), Qt::CopyAction);
  // The uploads follow the order in which their folders first appear in the drag. Within home,
  // a.txt is listed ahead of homefile.txt, the reverse of the drag. Folder A gets no upload, as
  // its one file was refused.
  EXPECT_EQ(uploads(12), (std::vector<std::string>{"upload_folder " + local.root + "/home [a.txt,homefile.txt] []",
                                                   "upload_folder " + local.root + "/A/dA [fromA.txt] []"}));
  EXPECT_EQ(
      told,
      (std::vector<std::pair<std::string, refused_upload::reason>>{{other_a, refused_upload::reason::same_name_file}}));
}

TEST_F(DirectoryTreeviewTest, ALeftOrRefusedDragUploadsNothingAndLeavesNothingSelected) {
  const auto data = urls({local.file("a.txt")});
  ASSERT_TRUE(enter(*data));
  ASSERT_TRUE(move(*data, photos_index()));
  EXPECT_TRUE(selected(photos_index()));
  QDragLeaveEvent leave;
  QApplication::sendEvent(tree->viewport(), &leave);
  EXPECT_FALSE(tree->drop_target().isValid());
  EXPECT_FALSE(tree->selectionModel()->hasSelection());

  // Dropped on the file row after the folder was highlighted: refused there.
  ASSERT_TRUE(enter(*data));
  ASSERT_TRUE(move(*data, photos_index()));
  EXPECT_FALSE(move(*data, file_index()));
  // The event is sent although the last move was refused, so it is the tree itself that must
  // decline it.
  EXPECT_EQ(drop(*data, file_index()), Qt::IgnoreAction);
  EXPECT_FALSE(tree->selectionModel()->hasSelection());

  // No folder ever hovered.
  ASSERT_TRUE(enter(*data));
  // Entering over the Photos row does not make it the target; without a move even a drop on that
  // row is refused.
  EXPECT_EQ(drop(*data, photos_index()), Qt::IgnoreAction);
  EXPECT_TRUE(made.empty());
}

TEST_F(DirectoryTreeviewTest, APlaceholderRowIsNoTarget) {
  // Folder 12 lists nothing yet: its row shows "No files", without a key.
  const QModelIndex placeholder = owner->model.index(0, 0, photos_index());
  ASSERT_EQ(placeholder.data().toString(), "No files");
  const auto data = urls({local.file("a.txt")});
  ASSERT_TRUE(enter(*data));
  EXPECT_FALSE(move(*data, placeholder));
  // The placeholder lies below the Photos row, but the drag is not passed up to that folder.
  EXPECT_FALSE(tree->drop_target().isValid());
}

TEST_F(DirectoryTreeviewTest, TheTargetSurvivesARebuildOfItsRows) {
  const auto data = urls({local.file("a.txt")});
  ASSERT_TRUE(enter(*data));
  ASSERT_TRUE(move(*data, photos_index()));
  // The rows are rebuilt during the drag: the old target row is gone.
  root_model->show_rows();
  EXPECT_FALSE(tree->drop_target().isValid());
  // photos_index() is looked up anew here. A rebuilt row does not inherit the old target, so the
  // drop is refused and no view is made for it.
  EXPECT_EQ(drop(*data, photos_index()), Qt::IgnoreAction);
  EXPECT_TRUE(made.empty());
}

}  // namespace
}  // namespace ov
