/*
 * Checks showing, opening and deleting a file through the preview viewmodel, against a view that
 * records its calls. The fixture signs in with four cached files and shows the root, where
 * positions 0 to 3 follow the names in order. Work started on a viewmodel is answered when
 * settle() runs, so a test can drop the preview in between and see what keeps it alive.
 */
#include "ui/browser/preview_viewmodel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ui/browser_fixture.h"

namespace ov::test {
namespace {

using strings = std::vector<std::string>;
constexpr std::int32_t file_kind = 1;

class Preview : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    sign_in_with({{"archive.zip", 10}, {"clip.mov", 10}, {"notes.txt", 10}, {"photo.jpg", 10}});
    for (const char* name : {"archive.zip", "clip.mov", "notes.txt", "photo.jpg"}) {
      set_state(file_id(name), FileState::cached);
    }
    root = show(0);
  }

  // The view operation and title of the last call, "" without one.
  static std::string shown(const recording_folder_view& view) {
    if (view.calls.empty()) return "";
    const std::string& c = view.calls.back();
    // For "open_image photo.jpg owner" the second space is at index 20, so "open_image photo.jpg"
    // is kept and the ending is checked apart.
    return c.substr(0, c.find(' ', c.find(' ') + 1));
  }

  std::shared_ptr<preview_viewmodel> preview_of(const std::string& name) {
    return std::make_shared<preview_viewmodel>(ui, 0, subject.get(), file_id(name), name, root.view);
  }

  shown_folder root;
};

struct kind_case {
  std::int32_t position;
  const char* name;
  const char* shown;
};

TEST_F(Preview, BothRoadsShowAFileByItsKind) {
  const kind_case cases[] = {{0, "archive.zip", ""},
                             {1, "clip.mov", "open_video clip.mov"},
                             {2, "notes.txt", "open_text notes.txt"},
                             {3, "photo.jpg", "open_image photo.jpg"}};
  for (const kind_case& c : cases) {
    root.view->calls.clear();
    root.vm->activate(file_kind, c.position, 0);
    settle();
    EXPECT_EQ(shown(*root.view), c.shown) << c.name << " previewed";
    if (!root.view->calls.empty())
      EXPECT_EQ(root.view->calls.back().substr(root.view->calls.back().size() - 6), " owner");
    EXPECT_EQ(root.vm->selected_file_count(), 0);

    root.view->calls.clear();
    root.vm->open_file(c.position);
    settle();
    EXPECT_EQ(shown(*root.view), c.shown) << c.name << " opened";
    if (!root.view->calls.empty())
      EXPECT_EQ(root.view->calls.back().substr(root.view->calls.back().size() - 9), " no-owner");
  }
  // Owners add up over the whole loop, as only the calls are cleared in it: three previews reach
  // the view with an owner, and the archive reaches it with none.
  ASSERT_EQ(root.view->owners.size(), 3u);
  root.view->owners.clear();
}

TEST_F(Preview, ThePreviewIsTheOwnerAndLivesOnlyAsLongAsItsReplyAndTheView) {
  for (const char* name : {"photo.jpg", "archive.zip"}) {
    auto preview = preview_of(name);
    std::weak_ptr<preview_viewmodel> watch = preview;
    bool replied = false;
    // The callback holds its own reference, so the pending reply can keep the preview alive after
    // the reset. The archive gets no reply, yet its callback must still be let go or the preview
    // would not expire.
    preview->show_file([preview, &replied] { replied = true; });
    preview.reset();
    settle();
    EXPECT_EQ(replied, std::string(name) == "photo.jpg") << name;
    if (replied) {
      ASSERT_EQ(root.view->owners.size(), 1u);
      EXPECT_EQ(root.view->owners[0], watch.lock());
      root.view->owners.clear();
    }
    EXPECT_TRUE(watch.expired()) << name;
  }
}

TEST_F(Preview, AnOpenReplyAfterThePreviewWentShowsNothing) {
  auto preview = preview_of("photo.jpg");
  bool replied = false;
  // This callback leaves the preview out, so the reset drops the test's last reference before the
  // reply arrives.
  preview->show_file([&replied] { replied = true; });
  preview.reset();
  settle();
  EXPECT_FALSE(replied);
  EXPECT_TRUE(root.view->calls.empty());
}

TEST_F(Preview, DeletingThePreviewedFileDeletesThatFileAlone) {
  // The temporary pointer is gone at the end of this statement, before settle() runs, so the
  // delete must not need the caller to hold the preview.
  preview_of("notes.txt")->delete_file();
  settle();
  EXPECT_EQ(requests(), (strings{"DELETE notes.txt"}));
  EXPECT_EQ(state_of(file_id("notes.txt")), FileState::removed);
}

}  // namespace
}  // namespace ov::test
