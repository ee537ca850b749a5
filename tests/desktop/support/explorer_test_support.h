#pragma once

#include <QApplication>
#include <QColor>
#include <QFileDialog>
#include <QIcon>
#include <QPixmap>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/explorer/folder_view_owner.h"
#include "desktop/explorer/row_icons.h"
#include "desktop/explorer/tree_item_key.h"

namespace ov::test {

// Fifteen icons told apart by their cache keys, whatever resources exist.
inline row_icons distinct_row_icons() {
  auto icon = [hue = 0]() mutable {
    QPixmap pixmap(8, 8);
    pixmap.fill(QColor::fromHsv((hue += 23) % 360, 255, 255));
    return QIcon(pixmap);
  };
  row_icons icons;
  for (QIcon* slot :
       {&icons.cloud_upload, &icons.cloud_download, &icons.cloud_done, &icons.delete_forever, &icons.alert,
        &icons.sim_alert, &icons.file, &icons.file_outline, &icons.file_image, &icons.file_image_outline, &icons.movie,
        &icons.movie_outline, &icons.document, &icons.document_outline, &icons.folder_outline}) {
    *slot = icon();
  }
  return icons;
}

// The explorer's part for folder views tested on their own: a model with
// one top-level "root" row (folder 0) whose row the root folder's view
// finds.
class tree_owner final : public folder_view_owner, public folder_view_root {
 public:
  tree_owner() {
    root = new QStandardItem(QStringLiteral("root"));
    auto* description = new QStandardItem;
    root->setData(QVariant::fromValue(folder_row_key(0)), tree_item_key_role);
    description->setData(QVariant::fromValue(folder_row_key(0)), tree_item_key_role);
    model.appendRow({root, description});
  }
  QStandardItem* find_folder_item(std::int32_t folder_id) override { return folder_id == 0 ? root : nullptr; }

  QStandardItemModel model;
  QStandardItem* root = nullptr;
};

// Answers the next file dialog to open modally, from the event loop that
// its exec() runs: the answer gets the dialog and chooses, accepts or rejects.
// Keep the handle while the dialog may open; without it nothing is answered.
[[nodiscard]] inline std::unique_ptr<QTimer> answer_file_dialog(std::function<void(QFileDialog&)> answer) {
  auto poll = std::make_unique<QTimer>();
  QTimer* timer = poll.get();
  QObject::connect(timer, &QTimer::timeout, timer, [timer, answer = std::move(answer)] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      timer->stop();
      answer(*dialog);
    }
  });
  timer->start(10);
  return poll;
}

// A folder on the local disk for upload tests:
// $KELVO_TEST_TMP/explorer/<suite>/<test>/<name>, empty at the start, by
// its canonical path.
class local_tree {
 public:
  explicit local_tree(const std::string& name = "tree") {
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("KELVO_TEST_TMP");
    const fs::path base = tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path() / "kelvo-test";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = base / "explorer" / info->test_suite_name() / info->name() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    root = fs::canonical(dir).string();
  }

  // Relative paths below the root, made with their parents.
  std::string file(const std::string& relative, const std::string& text = "x") const {
    const std::string path = root + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
    return path;
  }
  std::string folder(const std::string& relative) const {
    const std::string path = root + "/" + relative;
    std::filesystem::create_directories(path);
    return path;
  }
  std::string link(const std::string& relative, const std::string& target) const {
    const std::string path = root + "/" + relative;
    std::filesystem::create_symlink(target, path);
    return path;
  }

  std::string root;
};

}  // namespace ov::test
