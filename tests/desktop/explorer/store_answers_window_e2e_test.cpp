// What the store answers, as the explorer's real widgets tell it: uploads
// the store refuses, named on the message line with the store's reason, and
// a sign-in listing that fails, told on the message line and, when nothing
// of the account was saved before, in the folder itself rather than as an
// empty account. The real folder viewmodels over the model on the desktop
// stack, in the program's main window at its size, with its style sheet and
// font, against the instance whose Swift takes no object over its
// max_file_size.
//
// A picture of the window afterwards is written into $KELVO_SCREENS_DIR, or
// beside this test's data folder.

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "desktop/app/app_setup.h"
#include "desktop/app/main_window.h"
#include "desktop/model/transfer_e2e_support.h"
#include "desktop/support/explorer_window.h"
#include "desktop/support/run_events.h"
#include "desktop/support/window_driver.h"
#include "desktop/view/view.h"
#include "support/rewriting_relay.h"
#include "ui/browser/failure_message.h"
#include "ui/browser/folder_subviewmodel.h"

namespace ov::test {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

class StoreAnswersWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { use_application_font(QStringLiteral(":/fonts/Nunito/Nunito-SemiBold.ttf")); }

  void TearDown() override {
    close_explorer(screens, root, app);
  }

  // Signs in (through the identity relay when asked) and shows the
  // explorer on the root.
  void open_account(bool through_relay) {
    if (through_relay) {
      app = std::make_unique<desktop_model>(service, data_dir, identity.through(service.tokens_url()));
      screens = std::make_shared<ov::view>(&window, app->os);
    }
    ASSERT_EQ(app->sign_in(user.email, user.password, false), "");
    ASSERT_TRUE(app->settle());
    ASSERT_NO_FATAL_FAILURE(show_explorer_on_root(window, *app, screens, root));
  }

  QTreeView* tree() const { return explorer_tree(window); }
  const QLabel* message_line() const { return explorer_message_line(window); }
  std::string message() const { return explorer_message(window); }

  // The whole message line lies in the window, as tall as its lines need.
  ::testing::AssertionResult message_line_fits() const { return fits_in(window, message_line()); }

  void take_picture(const char* name) {
    const QString dir = qEnvironmentVariableIsEmpty("KELVO_SCREENS_DIR") ? q(app->data_dir() + "-pictures")
                                                                         : qEnvironmentVariable("KELVO_SCREENS_DIR");
    EXPECT_TRUE(save_picture(window_picture(&window), dir, QLatin1String(name)));
  }

  std::string container_url() const { return user.storage_url + "/" + http_client::encode(user.container); }

  MainWindow window;
  local_service service;
  const unsigned long long max_file_size = std::stoull(service.value("KELVO_MAX_FILE_SIZE"));
  local_service::user user = service.create_user();
  storage_client storage{service, user};
  store_reader store{service, user};
  std::string data_dir = fresh_data_dir();
  std::unique_ptr<desktop_model> app = std::make_unique<desktop_model>(service, data_dir);
  std::shared_ptr<ov::view> screens = std::make_shared<ov::view>(&window, app->os);
  const int store_port = std::stoi(service.value("KELVO_PROXY_SERVER_PORT"));
  rewriting_relay listing_relay{store_port, 0, 0};
  rewriting_relay identity{std::stoi(service.value("KELVO_IDENTITY_PORT")), store_port, listing_relay.port()};
  std::shared_ptr<folder_subviewmodel> root;
};

// Three files chosen at once: one past the store's size limit, one past the
// container's quota, one the store takes. The line names the two with the
// store's reasons; the store holds only the third.
TEST_F(StoreAnswersWindow, UploadsTheStoreRefusesAreNamedOnTheMessageLine) {
  ASSERT_NE(max_file_size, 0ull) << "the instance must be started with --max-file-size";
  storage.put("readme.txt", "Kept as it is.\n");
  ASSERT_EQ(setup_send("POST", container_url(),
                       {{"X-Auth-Token", storage_token(service, user)}, {"X-Container-Meta-Quota-Bytes", "65536"}})
                    .status /
                100,
            2);
  ASSERT_NO_FATAL_FAILURE(open_account(false));
  const std::string local = data_dir + "-local";
  write_local(local + "/holiday-video-2024-full-resolution.mp4", std::string(max_file_size + 1, 'v'));
  write_local(local + "/scanned-contracts-archive.zip", std::string(100000, 'z'));
  write_local(local + "/shopping-list.txt", "Milk, bread.\n");
  root->upload_files({"holiday-video-2024-full-resolution.mp4", "scanned-contracts-archive.zip", "shopping-list.txt"},
                     {local + "/holiday-video-2024-full-resolution.mp4", local + "/scanned-contracts-archive.zip",
                      local + "/shopping-list.txt"},
                     {});
  ASSERT_TRUE(eventually("a message on the message line", [this] { return !message().empty(); },
                         std::chrono::seconds(120)));
  ASSERT_TRUE(app->settle());
  settle_events();
  EXPECT_EQ(message(),
            "Not uploaded: holiday-video-2024-full-resolution.mp4 (too large for the storage service); "
            "scanned-contracts-archive.zip (over the storage quota).");
  EXPECT_TRUE(message_line_fits());
  std::vector<std::string> names = store.names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"readme.txt", "shopping-list.txt"}));
  take_picture("explorer-upload-refused-by-store");
}

// A first sign-in whose listing the store refuses: the folder says the
// listing failed instead of showing an empty account, and the line says why.
TEST_F(StoreAnswersWindow, AFailedFirstListingIsToldAndNoEmptyFolderShown) {
  storage.put("readme.txt", "There is something here.\n");
  listing_relay.answer_itself("GET", "?format=json", {500, "Internal Error"});
  ASSERT_NO_FATAL_FAILURE(open_account(true));
  ASSERT_TRUE(eventually("a message on the message line", [this] { return !message().empty(); }));
  settle_events();
  EXPECT_EQ(message(),
            "Listing the account failed (refused by the storage service, status 500): nothing of it can be shown.");
  EXPECT_TRUE(message_line_fits());
  EXPECT_TRUE(shows_rows(tree(), "", {q(listing_failed_row)}));
  take_picture("explorer-sign-in-listing-failed");
}

// With a catalogue saved by an earlier sign-in, a failed listing leaves the
// view last read, and the line says that is what it is.
TEST_F(StoreAnswersWindow, AFailedListingAfterAnEarlierOneShowsTheViewLastRead) {
  storage.put("Documents/", "", "application/pseudo-folder");
  storage.put("Documents/welcome.txt", "Welcome.\n");
  storage.put("readme.txt", "There is something here.\n");
  {
    desktop_model earlier(service, data_dir);
    ASSERT_EQ(earlier.sign_in(user.email, user.password, false), "");
    ASSERT_TRUE(spin_until([&] { return earlier.files().size() == 2; }));
    ASSERT_TRUE(earlier.settle());
    ASSERT_TRUE(spin_until([&] {
      return earlier.on_model([](model& m) { return !m.saving && m.saved_change_count == m.catalogue->change_count(); });
    }));
  }
  listing_relay.answer_itself("GET", "?format=json", {503, "Busy"});
  ASSERT_NO_FATAL_FAILURE(open_account(true));
  ASSERT_TRUE(eventually("a message on the message line", [this] { return !message().empty(); }));
  settle_events();
  EXPECT_EQ(message(),
            "Listing the account failed (refused by the storage service, status 503): this is the view last read.");
  EXPECT_TRUE(message_line_fits());
  EXPECT_TRUE(shows_rows(tree(), "", {"Documents", "readme.txt"}));
  take_picture("explorer-sign-in-listing-failed-saved-view");
}

}  // namespace
}  // namespace ov::test
