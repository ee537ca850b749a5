/*
 * Checks how the model answers a folder listing from its catalogue and which listener then hears
 * of changes. The fixture puts a small catalogue straight into the model, without a sign-in, so
 * file and folder ids are fixed and the tests use them as plain numbers. Each test opens folders
 * to register listeners, calls the notify methods on the model thread, then waits for the UI
 * thread before it reads what the listeners recorded.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "model_fixture.h"

namespace ov::test {
namespace {

struct folder_answer {
  std::string title;
  std::vector<std::string> folder_names;
  std::vector<std::string> file_names;
  std::vector<std::int32_t> file_ids;
};

class Folders : public ModelTest {
 protected:
  // The base SetUp has to run first, since it creates the model that on_model posts to. Ids follow
  // the order of the list: photos/b.jpg is file 0 and photos/a.jpg is file 1, while folder 0 is
  // the root.
  void SetUp() override {
    ModelTest::SetUp();
    on_model([](model& m) {
      m.user_name = "a@b.c";
      m.install_catalogue(std::make_unique<content_index>());
      // Folders: 1 photos, 2 photos/old, 3 docs. Files 0..3 as listed.
      m.catalogue->apply_listed_names({"photos/b.jpg", "photos/a.jpg", "photos/old/c.jpg", "docs/d.txt"});
    });
  }

  // Blocks until the callback has run, so the listener is registered on return. Use it only while
  // a catalogue is installed: without one the callback never comes and the wait would not end.
  folder_answer open(std::int32_t folder, const std::shared_ptr<directory_notification>& listener) {
    auto answer = std::make_shared<std::promise<folder_answer>>();
    subject->open_folder(folder, listener,
                         [answer](std::string title, DirectoriesDetail, FilesDetail files,
                                  std::vector<std::string> folder_names, std::vector<std::string> file_names) {
                           answer->set_value({title, folder_names, file_names, files.file_ids});
                         });
    return answer->get_future().get();
  }
};

TEST_F(Folders, ListingAFolderAnswersFromTheCatalogueAndRegistersItsListener) {
  auto root = std::make_shared<recording_listener>();
  auto root_answer = open(0, root);
  EXPECT_EQ(root_answer.title, "");
  EXPECT_EQ(root_answer.folder_names, (std::vector<std::string>{"docs", "photos"}));
  EXPECT_TRUE(root_answer.file_names.empty());

  auto photos = std::make_shared<recording_listener>();
  auto photos_answer = open(1, photos);
  EXPECT_EQ(photos_answer.title, "photos");
  EXPECT_EQ(photos_answer.folder_names, (std::vector<std::string>{"old"}));
  // Sorted by name, not by id: a.jpg is file 1 and b.jpg file 0.
  EXPECT_EQ(photos_answer.file_names, (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_TRUE(os->inner->calls().empty()) << "no request for a listing";

  // A newer listener of the same folder takes its notifications.
  auto newer = std::make_shared<recording_listener>();
  open(1, newer);
  on_model([](model& m) { m.send_folder_view(1); });
  ui->wait_idle();
  EXPECT_TRUE(photos->events().empty());
  // One subfolder (old) and two files.
  EXPECT_EQ(newer->events(), (std::vector<std::string>{"listing 1 2"}));
}

TEST_F(Folders, WithoutACatalogueNothingIsRegisteredOrAnswered) {
  on_model([](model& m) { m.reset_account(); });
  bool answered = false;
  auto listener = std::make_shared<recording_listener>();
  // Called directly because open() would wait forever for an answer here.
  subject->open_folder(0, listener, [&answered](auto...) { answered = true; });
  on_model([](model& m) {
    m.notify_file_changed(0);
    m.send_folder_view(0);
  });
  settle();
  EXPECT_FALSE(answered);
  EXPECT_TRUE(on_model([](model& m) { return m.observers.empty(); }));
  EXPECT_TRUE(listener->events().empty());
}

TEST_F(Folders, TheSamePercentTwiceIsSentOnce) {
  auto photos = std::make_shared<recording_listener>();
  open(1, photos);
  on_model([](model& m) {
    m.notify_progress(0, 37);
    m.notify_progress(0, 37);
    m.notify_progress(0, 100);
    m.notify_progress(3, 50);  // docs has no listener: nothing kept either
  });
  ui->wait_idle();
  // The second 37 equals the last percent sent for file 0 and is dropped.
  EXPECT_EQ(photos->events(), (std::vector<std::string>{"progress 0 37", "progress 0 100"}));
  EXPECT_EQ(on_model([](model& m) { return m.last_percent.count(3); }), 0u);
  // The next transfer of the same file starts where the last one ended.
  on_model([](model& m) { m.notify_progress(0, 100); });
  ui->wait_idle();
  // Still two events: 100 was the last percent sent, so its repeat is dropped.
  EXPECT_EQ(photos->events().size(), 2u);
}

TEST_F(Folders, AGoneListenerIsErasedAtTheNextNotification) {
  auto photos = std::make_shared<recording_listener>();
  open(1, photos);
  photos.reset();
  // Lets UI work left over from the open finish, in case it still holds a reference to the
  // listener.
  ui->wait_idle();
  EXPECT_TRUE(on_model([](model& m) {
    m.notify_file_changed(0);
    return m.observers.empty();
  }));
}

TEST_F(Folders, EachNotificationReachesTheRightListenerWithTheCataloguesValues) {
  auto root = std::make_shared<recording_listener>();
  auto photos = std::make_shared<recording_listener>();
  auto docs = std::make_shared<recording_listener>();
  open(0, root);
  open(1, photos);
  open(3, docs);
  on_model([](model& m) {
    m.catalogue->set_size(1, 77);
    m.catalogue->set_state(1, FileState::cached);
    m.notify_file_changed(1);
    m.notify_file_added(0, -1);
    m.notify_file_removed(3);
    m.notify_folder_added(2, -1);
    // Set only after the notifications above, so that "file added 0" still carries state 0.
    m.catalogue->set_state(0, FileState::downloading);
    m.catalogue->set_state(2, FileState::downloading);
    m.catalogue->set_state(3, FileState::deleting);
    // Folders 1, 2 and 3; folder 2 (photos/old) has no listener.
    m.notify_file_states(m.catalogue->folder_file_pairs({0, 1, 2, 3}));
  });
  ui->wait_idle();
  // File 1 shows size 77, percent 0 and state 4 (cached). The batch of states is split by folder:
  // files 0 and 1 come here, file 3 goes to docs, and file 2 reaches nobody.
  EXPECT_EQ(photos->events(), (std::vector<std::string>{"updated 1 77 0 4", "file added 0 b.jpg 0 0 0 before -1",
                                                        "folder added 2 old before -1", "states 0:1 1:4"}));
  EXPECT_EQ(docs->events(), (std::vector<std::string>{"file removed 3", "states 3:5"}));
  // A listener hears only of its own folder's direct children, and nothing directly in the root
  // changed.
  EXPECT_TRUE(root->events().empty());
}

}  // namespace
}  // namespace ov::test
