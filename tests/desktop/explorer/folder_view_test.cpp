/*
 * Drives a folder view with a fake viewmodel and reads the result back from the QStandardItem
 * tree, so the rows, keys, icons and texts are tested as the tree holds them. The fixture attaches
 * a root view to an owner's model; show() loads rows into the fake and then connects the view.
 * After that, tests change the view directly by list index and compare both the tree items and the
 * view's own records. A child view on a nested folder covers the case where the two differ for a
 * while.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QStandardItem>

#include <memory>
#include <string>
#include <vector>

#include "desktop/explorer/folder_view.h"
#include "desktop/explorer/tree_item_key.h"
#include "desktop/support/explorer_test_support.h"
#include "desktop/support/url_catcher.h"
#include "support/ui/fake_folder_viewmodel.h"

namespace ov {
namespace {

using test::fake_folder_viewmodel;

// Encodes a real image in memory, so that a thumbnail made from these bytes can be decoded. The
// buffer writes straight into the byte array, which is why the array is read only after save().
std::vector<std::uint8_t> png_bytes() {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return {bytes.begin(), bytes.end()};
}

file_row file(std::int32_t id, const std::string& name, FileState state = FileState::remote,
              const std::string& detail = "1 KB") {
  file_row row;
  row.id = id;
  row.name = name;
  row.state = state;
  row.detail = detail;
  return row;
}

folder_row folder(std::int32_t id, const std::string& name) {
  folder_row row;
  row.id = id;
  row.name = name;
  return row;
}

class FolderViewTest : public ::testing::Test {
 protected:
  void SetUp() override { view = folder_view::make_root(owner, owner, viewmodel, viewmodel, &owner->model, icons); }
  void TearDown() override {
    // Uses only the view and the fake, because one test has already reset the owner by the time
    // this runs.
    view->release();
    viewmodel->view.reset();
  }

  QStandardItem* root() const { return owner->root; }

  // Reads the first column of the direct children only; detail texts and deeper levels are left
  // out.
  std::vector<std::string> titles(const QStandardItem* item) const {
    std::vector<std::string> texts;
    for (int row = 0; row < item->rowCount(); ++row) texts.push_back(item->child(row, 0)->text().toStdString());
    return texts;
  }

  // The lists are stored before set_view, so the view finds them in place when it is connected.
  void show(std::vector<folder_row> folders, std::vector<file_row> files) {
    viewmodel->folders = std::move(folders);
    viewmodel->files = std::move(files);
    viewmodel->set_view(view);
  }

  std::shared_ptr<test::tree_owner> owner = std::make_shared<test::tree_owner>();
  // The root folder has id 0, which is the folder half of the keys expected for root files.
  std::shared_ptr<fake_folder_viewmodel> viewmodel = std::make_shared<fake_folder_viewmodel>(0);
  row_icons icons = test::distinct_row_icons();
  std::shared_ptr<folder_view> view;
};

// A key packs the folder id in the upper 32 bits and the file id in the lower 32: folder 12 with
// file 7 is 12 * 2^32 + 7 = 51539607559. A folder row has 0xFFFFFFFF in the low half, which reads
// back as file id -1 and so cannot equal a non-negative file id.
TEST(TreeItemKey, HalvesHoldTheFolderAndTheFile) {
  struct key_case {
    tree_item_key key;
    quint32 high;
    quint32 low;
  };
  const key_case cases[] = {
      {file_row_key(12, 7), 12, 7},
      {folder_row_key(12), 12, 0xFFFFFFFFu},
      {folder_row_key(0), 0, 0xFFFFFFFFu},
      {file_row_key(0x7fffffff, 0x7fffffff), 0x7fffffffu, 0x7fffffffu},
      {folder_row_key(0x7fffffff), 0x7fffffffu, 0xFFFFFFFFu},
  };
  for (const key_case& c : cases) {
    EXPECT_EQ(c.key >> 32, c.high);
    EXPECT_EQ(c.key & 0xFFFFFFFFu, c.low);
    QStandardItem item;
    item.setData(QVariant::fromValue(c.key), tree_item_key_role);
    const file_desc decoded = item_key(&item);
    EXPECT_EQ(static_cast<quint32>(decoded.folder_id), c.high);
    EXPECT_EQ(static_cast<quint32>(decoded.file_id), c.low);
  }
  // An item without a key decodes to -1 in both halves, while a folder row has -1 only in the file
  // half.
  QStandardItem placeholder(QStringLiteral("No files"));
  EXPECT_FALSE(has_item_key(&placeholder));
  EXPECT_EQ(item_key(&placeholder).folder_id, -1);
  EXPECT_EQ(item_key(&placeholder).file_id, -1);
}

TEST_F(FolderViewTest, FoldersComeFirstThenFilesWithTheirKeysOnBothCells) {
  show({folder(20, "Photos"), folder(21, "Work")}, {file(7, "a.txt"), file(8, "b.jpg"), file(9, "c.mov")});

  EXPECT_EQ(titles(root()), (std::vector<std::string>{"Photos", "Work", "a.txt", "b.jpg", "c.mov"}));
  for (int column = 0; column < 2; ++column) {
    EXPECT_EQ(root()->child(0, column)->data(tree_item_key_role).value<tree_item_key>(), folder_row_key(20));
    // Files sit below the folders, so with two folders file 0 is at row 2.
    EXPECT_EQ(root()->child(2, column)->data(tree_item_key_role).value<tree_item_key>(), file_row_key(0, 7));
  }
  // A folder not listed yet can be expanded: its placeholder has no key.
  ASSERT_EQ(root()->child(0)->rowCount(), 1);
  EXPECT_EQ(root()->child(0)->child(0)->text(), "No files");
  EXPECT_FALSE(has_item_key(root()->child(0)->child(0)));
  EXPECT_EQ(root()->child(2, 1)->text(), "1 KB");
  EXPECT_EQ(root()->child(2, 1)->textAlignment(), Qt::AlignRight | Qt::AlignVCenter);
  for (int row = 0; row < root()->rowCount(); ++row) {
    EXPECT_FALSE(root()->child(row, 0)->isEditable());
    EXPECT_FALSE(root()->child(row, 1)->isEditable());
  }

  // Files and folders are indexed separately, each from 0. Removing file 0 takes away a.txt at row
  // 2 and leaves Photos at row 0.
  view->remove_file(0);
  EXPECT_EQ(titles(root()), (std::vector<std::string>{"Photos", "Work", "b.jpg", "c.mov"}));
  view->remove_folder(1);
  EXPECT_EQ(titles(root()), (std::vector<std::string>{"Photos", "b.jpg", "c.mov"}));
  // With one folder left, file index 1 lands at row 2, between b.jpg and c.mov. Adding Music then
  // moves it to row 3.
  view->insert_file(1, file(10, "new.txt"));
  view->insert_folder(0, folder(22, "Music"));
  EXPECT_EQ(titles(root()), (std::vector<std::string>{"Music", "Photos", "b.jpg", "new.txt", "c.mov"}));
  EXPECT_EQ(root()->child(0)->child(0)->text(), "No files");
  view->replace_folder(1, folder(20, "Pictures"));
  // File 2 is c.mov, at row 2 + 2 = 4. The text has to reach both the cell and the record.
  view->set_file_text(2, "42 %");
  EXPECT_EQ(root()->child(1)->text(), "Pictures");
  EXPECT_EQ(root()->child(4, 1)->text(), "42 %");
  EXPECT_EQ(view->file_rows()[2].detail, "42 %");
  // Indexes outside the lists change nothing.
  view->remove_file(3);
  view->remove_folder(-1);
  view->set_file_text(9, "x");
  EXPECT_EQ(root()->rowCount(), 5);
}

// The first five states decide the icon whatever the file name. Remote and cached files go by
// extension, ignoring case, with outline icons for remote ones. An unknown state such as 42 gets
// the same icon as a remote file.
TEST_F(FolderViewTest, IconsFollowStateAndKind) {
  struct icon_case {
    FileState state;
    const char* name;
    // A pointer to member lets the static table name an icon that is looked up later in the
    // fixture's own set.
    QIcon row_icons::*icon;
  };
  const icon_case cases[] = {
      {FileState::downloading, "a.jpg", &row_icons::cloud_download},
      {FileState::uploading, "a.jpg", &row_icons::cloud_upload},
      {FileState::reserved, "a.jpg", &row_icons::alert},
      {FileState::deleting, "a.jpg", &row_icons::delete_forever},
      {FileState::removed, "a.jpg", &row_icons::sim_alert},
      {FileState::remote, "a.JPG", &row_icons::file_image_outline},
      {FileState::remote, "a.txt", &row_icons::document_outline},
      {FileState::remote, "a.mp4", &row_icons::movie_outline},
      {FileState::remote, "a.pdf", &row_icons::file_outline},
      {FileState::remote, "noextension", &row_icons::file_outline},
      {FileState::cached, "a.png", &row_icons::file_image},
      {FileState::cached, "a.txt", &row_icons::document},
      {FileState::cached, "a.mov", &row_icons::movie},
      {FileState::cached, "a.zip", &row_icons::file},
      {static_cast<FileState>(42), "a.txt", &row_icons::document_outline},
  };
  std::vector<file_row> files;
  for (const icon_case& c : cases) files.push_back(file(static_cast<std::int32_t>(files.size()), c.name, c.state));
  show({}, files);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(root()->child(static_cast<int>(i))->icon().cacheKey(), (icons.*cases[i].icon).cacheKey())
        << cases[i].name << " in state " << static_cast<int>(cases[i].state);
  }
  EXPECT_EQ(root()->rowCount(), static_cast<int>(std::size(cases)));
}

TEST_F(FolderViewTest, ACachedImageShowsItsThumbnailUntilItLeavesTheCache) {
  // Thumbnails are keyed by position in the file list, not by file id: entry 0 belongs to the file
  // with id 1.
  viewmodel->thumbnails[0] = png_bytes();
  viewmodel->thumbnails[1] = {1, 2, 3};
  show({}, {file(1, "a.jpg", FileState::cached), file(2, "b.jpg", FileState::cached)});

  const QIcon thumbnail = root()->child(0)->icon();
  EXPECT_FALSE(thumbnail.isNull());
  EXPECT_FALSE(thumbnail.pixmap(4, 4).isNull());
  EXPECT_NE(thumbnail.cacheKey(), icons.file_image.cacheKey());
  // Bytes that are no PNG give an empty icon.
  EXPECT_TRUE(root()->child(1)->icon().isNull());

  // Each pair is a file index and its new state. Index 5 is past the two files and must not
  // disturb the valid entry before it.
  view->update_file_states({{0, FileState::remote}, {5, FileState::cached}});
  EXPECT_EQ(root()->child(0)->icon().cacheKey(), icons.file_image_outline.cacheKey());
  view->replace_file(1, file(2, "b.jpg", FileState::downloading, "3 %"));
  EXPECT_EQ(root()->child(1)->icon().cacheKey(), icons.cloud_download.cacheKey());
  EXPECT_EQ(root()->child(1, 1)->text(), "3 %");
}

TEST_F(FolderViewTest, ChangesWhileTheRowIsNotShownKeepTheRecordsInStep) {
  show({folder(20, "Photos")}, {});
  auto child_model = std::make_shared<fake_folder_viewmodel>(20);
  auto child = folder_view::make_child(owner, view, 20, child_model, child_model);
  child_model->files = {file(1, "b.txt"), file(2, "c.txt")};
  child_model->set_view(child);
  QStandardItem* photos = root()->child(0);
  ASSERT_EQ(child->own_item(), photos);
  EXPECT_EQ(titles(photos), (std::vector<std::string>{"b.txt", "c.txt"}));

  // The parent is rebuilt: Photos is a new row with its placeholder again.
  view->rebuild();
  // The rebuild replaced the row item, so the earlier pointer must not be used again and is
  // fetched anew.
  photos = root()->child(0);
  ASSERT_EQ(child->own_item(), photos);
  EXPECT_EQ(titles(photos), (std::vector<std::string>{"No files"}));

  // The child's records go from b, c to a, b, c, then a, b, and finally a, b2, while its row keeps
  // showing the placeholder.
  child->insert_file(0, file(3, "a.txt"));
  child->remove_file(2);
  child->insert_folder(0, folder(30, "Sub"));
  child->replace_file(1, file(1, "b2.txt"));
  EXPECT_EQ(titles(photos), (std::vector<std::string>{"No files"}));
  ASSERT_EQ(child->file_rows().size(), 2u);
  EXPECT_EQ(child->file_rows()[0].name, "a.txt");
  EXPECT_EQ(child->file_rows()[1].name, "b2.txt");

  // Rebuilding the child writes its records into the new row; from then on single changes reach
  // the tree again.
  child->rebuild();
  EXPECT_EQ(titles(photos), (std::vector<std::string>{"Sub", "a.txt", "b2.txt"}));
  child->remove_file(0);
  EXPECT_EQ(titles(photos), (std::vector<std::string>{"Sub", "b2.txt"}));

  // Without its row at all (the parent no longer lists it) only the
  // records change.
  view->remove_folder(0);
  EXPECT_EQ(child->own_item(), nullptr);
  child->insert_file(0, file(4, "z.txt"));
  EXPECT_EQ(child->file_rows().size(), 2u);
  EXPECT_EQ(root()->rowCount(), 0);

  // TearDown releases only the root view, so the child and its fake are let go here.
  child->release();
  child_model->view.reset();
}

// Opening is queued, so no URL arrives until events are processed. The three then come in call
// order, with the case of their paths kept.
TEST_F(FolderViewTest, OpeningAnImageAVideoOrATextWaitsForTheEventLoopAndNeedsTheView) {
  test::url_catcher catcher(QStringLiteral("file"));
  view->open_image(nullptr, "a.jpg", "/tmp/cache/ab.JPG");
  view->open_video(nullptr, "b.mov", "/tmp/cache/cd.MOV");
  view->open_text(nullptr, "c.txt", "/tmp/cache/ef.TXT");
  EXPECT_TRUE(catcher.urls.isEmpty());
  // No copy, no path: nothing opens.
  view->open_text(nullptr, "d.txt", "");
  QCoreApplication::processEvents();
  ASSERT_EQ(catcher.urls.size(), 3);
  EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile("/tmp/cache/ab.JPG"));
  EXPECT_EQ(catcher.urls[1], QUrl::fromLocalFile("/tmp/cache/cd.MOV"));
  EXPECT_EQ(catcher.urls[2], QUrl::fromLocalFile("/tmp/cache/ef.TXT"));

  view->open_image(nullptr, "a.jpg", "/tmp/cache/ab.JPG");
  // The owner goes away while an open is still queued, so that open must be dropped and the count
  // stays at 3.
  owner.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(catcher.urls.size(), 3);
}

}  // namespace
}  // namespace ov
