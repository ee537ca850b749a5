// A delete that the store carries out only in part, in the explorer's real
// widgets: the real folder viewmodels over the model on the desktop stack,
// signed in to a fresh user of the local service, in the program's main
// window at its size, with its style sheet and font. The store's requests
// pass a relay that answers the deletes of some objects itself, refusing
// them, or cuts them off with no answer. A person opens a folder, selects
// it and deletes it from the tool bar; the message line says which files
// were not deleted and why, the tree keeps exactly their rows, and the
// store, read through its own API, exactly their objects.
//
// A picture of the window afterwards is written into $KELVO_SCREENS_DIR, or
// beside this test's data folder.

#include <QAction>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
#include "ui/browser/folder_subviewmodel.h"

namespace ov::test {
namespace {

using names = std::vector<std::string>;

QString q(const std::string& text) { return QString::fromStdString(text); }

// "<stem>01<suffix>" to "<stem>12<suffix>".
names numbered(const std::string& stem, const std::string& suffix) {
  names out;
  for (int i = 1; i <= 12; ++i) out.push_back(stem + (i < 10 ? "0" : "") + std::to_string(i) + suffix);
  return out;
}

names sorted(names list) {
  std::sort(list.begin(), list.end());
  return list;
}

QStringList as_qt(const names& list) {
  QStringList out;
  for (const std::string& name : list) out << q(name);
  return out;
}

class DeleteRefusedWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { use_application_font(QStringLiteral(":/fonts/Nunito/Nunito-SemiBold.ttf")); }

  void TearDown() override {
    close_explorer(screens, root, app);
  }

  // The objects of the account besides the folder that is deleted; a name
  // ending in "/" is a folder's marker.
  static names others() {
    return {"Documents/", "Documents/shopping-list.txt", "Documents/welcome.txt", "Photos/", "Photos/notes.txt",
            "readme.txt"};
  }

  // Puts the folder with its files and the others on the store, signs in,
  // sends the store's requests through the relay from then on, and shows
  // the explorer on the root with the folder open.
  void open_account_with(const std::string& folder, const names& files) {
    storage.put(folder + "/", "", "application/pseudo-folder");
    for (const std::string& file : files) storage.put(folder + "/" + file, "The figures of " + file + ".\n");
    for (const std::string& other : others()) {
      const bool marker = other.back() == '/';
      storage.put(other, marker ? "" : "Kept as it is: " + other + ".\n",
                  marker ? "application/pseudo-folder" : "text/plain");
    }
    ASSERT_FALSE(HasFailure()) << "the account's objects did not reach the store";

    ASSERT_EQ(app->sign_in(user.email, user.password, false), "");
    ASSERT_TRUE(spin_until([&] { return app->files().size() == files.size() + 4; }))
        << "the sign-in's listing never held every file";
    ASSERT_TRUE(app->settle());
    app->on_model([this](model& m) {
      m.storage_session->storage_url = relay.through(m.storage_session->storage_url);
      return true;
    });

    ASSERT_NO_FATAL_FAILURE(show_explorer_on_root(window, *app, screens, root));
    ASSERT_TRUE(shows_rows(tree(), "", {"Documents", "Photos", q(folder), "readme.txt"}));

    double_click_row(tree(), row_at_path(tree(), q(folder)));
    ASSERT_TRUE(shows_rows(tree(), q(folder), as_qt(files)));
  }

  // The relay answers the deletes of these objects (by their names below
  // the container) itself: with a refusal, or with no answer at all.
  void refuse_deletes(const names& objects) {
    for (const std::string& object : objects) {
      relay.answer_itself("DELETE", "/" + object, {503, "The storage service is busy; try again later.\n"});
    }
  }
  void cut_off_deletes(const names& objects) {
    for (const std::string& object : objects) relay.answer_itself("DELETE", "/" + object, {0, {}});
  }

  // Selects the folder's row and deletes it from the tool bar, as a person
  // does; returns once the message line has said something and the model
  // has nothing left to do.
  void delete_folder(const std::string& folder) {
    click_row(tree(), row_at_path(tree(), q(folder)));
    ASSERT_EQ(tree()->selectionModel()->selectedRows().size(), 1);
    click_tool_button(action("action_delete_toolbar"));
    const auto said_something = [this] { return !message().empty(); };
    ASSERT_TRUE(eventually("a message on the message line", said_something, std::chrono::seconds(120)));
    ASSERT_TRUE(app->settle());
    settle_events();
  }

  QTreeView* tree() const { return explorer_tree(window); }
  QAction* action(const char* name) const { return window.findChild<QAction*>(QLatin1String(name)); }
  const QLabel* message_line() const { return explorer_message_line(window); }
  std::string message() const { return explorer_message(window); }

  // The whole message line lies in the window, as tall as its lines need.
  ::testing::AssertionResult message_line_fits() const { return fits_in(window, message_line()); }

  void take_picture(const char* name) {
    const QString dir = qEnvironmentVariableIsEmpty("KELVO_SCREENS_DIR") ? q(app->data_dir() + "-pictures")
                                                                         : qEnvironmentVariable("KELVO_SCREENS_DIR");
    EXPECT_TRUE(save_picture(window_picture(&window), dir, QLatin1String(name)));
  }

  MainWindow window;
  local_service service;
  local_service::user user = service.create_user();
  storage_client storage{service, user};
  store_reader store{service, user};
  std::unique_ptr<desktop_model> app = std::make_unique<desktop_model>(service, fresh_data_dir());
  std::shared_ptr<ov::view> screens = std::make_shared<ov::view>(&window, app->os);
  rewriting_relay relay{std::stoi(service.value("KELVO_PROXY_SERVER_PORT")), 0, 0};
  std::shared_ptr<folder_subviewmodel> root;
};

// Of a folder of twelve monthly reports, the store refuses the deletes of
// three and one is cut off with no answer: the message line names them by
// reason, and they are all that is left of the folder, in the tree and in
// the store alike. Everything else of the account stays.
TEST_F(DeleteRefusedWindow, AFolderOfWhichTheStoreDeletesSomeFilesKeepsJustTheOthersAndSaysWhy) {
  const names files = numbered("sales-2024-", ".csv");
  ASSERT_NO_FATAL_FAILURE(open_account_with("Reports", files));
  refuse_deletes({"Reports/sales-2024-03.csv", "Reports/sales-2024-07.csv", "Reports/sales-2024-11.csv"});
  cut_off_deletes({"Reports/sales-2024-09.csv"});

  ASSERT_NO_FATAL_FAILURE(delete_folder("Reports"));
  EXPECT_EQ(message(),
            "Not deleted: sales-2024-03.csv, sales-2024-07.csv, sales-2024-11.csv (refused by the storage service); "
            "sales-2024-09.csv (no answer from the storage service).");
  EXPECT_TRUE(message_line_fits());
  const names left = {"sales-2024-03.csv", "sales-2024-07.csv", "sales-2024-09.csv", "sales-2024-11.csv"};
  EXPECT_EQ(names_under(tree(), row_at_path(tree(), "Reports")), as_qt(left));
  EXPECT_EQ(names_under(tree(), row_at_path(tree(), "")),
            (QStringList{"Documents", "Photos", "Reports", "readme.txt"}));
  // The folder's marker went: the folder stays for the files it still holds.
  names held = others();
  for (const std::string& file : left) held.push_back("Reports/" + file);
  EXPECT_EQ(sorted(store.names()), sorted(held));
  take_picture("explorer-delete-refused");
}

// More refusals than the line lists by name: the first five, then how many
// more, the folder's own marker among them; the store keeps the folder.
TEST_F(DeleteRefusedWindow, MoreThanFiveRefusedAreCountedAfterTheFirstFive) {
  const names files = numbered("app-", ".log");
  ASSERT_NO_FATAL_FAILURE(open_account_with("Logs", files));
  const names refused = {"app-01.log", "app-02.log", "app-04.log", "app-05.log",
                         "app-07.log", "app-08.log", "app-10.log", "app-11.log"};
  names objects = {"Logs/"};
  for (const std::string& file : refused) objects.push_back("Logs/" + file);
  refuse_deletes(objects);

  ASSERT_NO_FATAL_FAILURE(delete_folder("Logs"));
  EXPECT_EQ(message(),
            "Not deleted: app-01.log, app-02.log, app-04.log, app-05.log, app-07.log and 4 more "
            "(refused by the storage service).");
  EXPECT_TRUE(message_line_fits());
  EXPECT_EQ(names_under(tree(), row_at_path(tree(), "Logs")), as_qt(refused));
  EXPECT_EQ(names_under(tree(), row_at_path(tree(), "")), (QStringList{"Documents", "Logs", "Photos", "readme.txt"}));
  names held = others();
  held.insert(held.end(), objects.begin(), objects.end());
  EXPECT_EQ(sorted(store.names()), sorted(held));
  take_picture("explorer-delete-refused-many");
}

}  // namespace
}  // namespace ov::test
