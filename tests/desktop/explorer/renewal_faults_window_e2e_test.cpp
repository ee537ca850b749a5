// A renewal that the identity service fails rather than refuses, as the
// explorer's real widgets tell it: the real folder viewmodels over the model
// on the desktop stack, in the program's main window at its size, with its
// style sheet and font, against the instance whose tokens live seconds only.
// The identity service is reached through a relay that answers the token
// request itself (a server fault) or holds it (no answer). A person selects
// files and downloads them from the tool bar once the session's token has
// ended: the message line names them with the identity service's fault, not
// as a session that has ended, and once the service answers again the next
// download goes on, and the line goes.
//
// A picture of the window is written into $KELVO_SCREENS_DIR, or beside this
// test's data folder.

#include <QAction>
#include <QLabel>
#include <QString>
#include <QTreeView>

#include <gtest/gtest.h>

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

QString q(const std::string& text) { return QString::fromStdString(text); }

struct renewal_fault {
  const char* what;
  int status;  // the relay's own answer to the token request
  bool hold;   // the token request waits unanswered instead
  const char* message;
  const char* picture;
};

void PrintTo(const renewal_fault& c, std::ostream* out) { *out << c.what; }

class RenewalFaultsWindow : public ::testing::TestWithParam<renewal_fault> {
 protected:
  static void SetUpTestSuite() { use_application_font(QStringLiteral(":/fonts/Nunito/Nunito-SemiBold.ttf")); }

  void TearDown() override {
    identity.hold(false);
    close_explorer(screens, root, app);
  }

  void open_account() {
    ASSERT_EQ(app->sign_in(user.email, user.password, false), "");
    ASSERT_TRUE(spin_until([&] { return app->files().size() == 2; })) << "the sign-in's listing never came";
    ASSERT_TRUE(app->settle());
    ASSERT_NO_FATAL_FAILURE(show_explorer_on_root(window, *app, screens, root));
    ASSERT_TRUE(shows_rows(tree(), "", {q(first), q(second)}));
  }

  // Until the store refuses the session's token.
  void wait_for_the_token_to_end() {
    const std::string token = app->on_model([](model& m) { return m.storage_session->renewal->token(); });
    ASSERT_TRUE(eventually(
        "the token's end",
        [&] { return http_client::send("HEAD", container_url(), {{"X-Auth-Token", token}}).status == 401; },
        std::chrono::seconds(120)));
  }

  // Both files selected, as a person selects them, and downloaded from the
  // tool bar; returns once the model has nothing left to do.
  void download_both() {
    click_row(tree(), row_at_path(tree(), q(first)));
    click_row(tree(), row_at_path(tree(), q(second)), Qt::ControlModifier);
    ASSERT_EQ(tree()->selectionModel()->selectedRows().size(), 2);
    click_tool_button(action("action_download_toolbar"));
    ASSERT_TRUE(eventually("the downloads' end", [this] { return app->settle(); }, std::chrono::seconds(120)));
    settle_events();
  }

  QTreeView* tree() const { return explorer_tree(window); }
  QAction* action(const char* name) const { return window.findChild<QAction*>(QLatin1String(name)); }
  const QLabel* message_line() const { return explorer_message_line(window); }
  std::string message() const { return explorer_message(window); }

  void take_picture(const char* name) {
    const QString dir = qEnvironmentVariableIsEmpty("KELVO_SCREENS_DIR") ? q(app->data_dir() + "-pictures")
                                                                         : qEnvironmentVariable("KELVO_SCREENS_DIR");
    EXPECT_TRUE(save_picture(window_picture(&window), dir, QLatin1String(name)));
  }

  std::string container_url() const { return user.storage_url + "/" + http_client::encode(user.container); }

  const std::string first = "quarterly-report-with-a-rather-long-name-2026.txt";
  const std::string second = "notes.txt";
  MainWindow window;
  local_service service;
  local_service::user user = service.create_user();
  storage_client storage{service, user};
  rewriting_relay identity{std::stoi(service.value("KELVO_IDENTITY_PORT")), 0, 0};
  std::string data_dir = fresh_data_dir();
  std::unique_ptr<desktop_model> app =
      std::make_unique<desktop_model>(service, data_dir, identity.through(service.tokens_url()));
  std::shared_ptr<ov::view> screens = std::make_shared<ov::view>(&window, app->os);
  std::shared_ptr<folder_subviewmodel> root;
};

TEST_P(RenewalFaultsWindow, TheMessageLineNamesTheIdentityServicesFaultAndTheSessionGoesOn) {
  const renewal_fault& c = GetParam();
  const std::string first_tag = storage.put(first, "The figures of the quarter.\n");
  storage.put(second, "Milk, bread.\n");
  ASSERT_NO_FATAL_FAILURE(open_account());

  ASSERT_NO_FATAL_FAILURE(wait_for_the_token_to_end());
  if (c.hold) {
    identity.hold(true);
  } else {
    identity.answer_itself("POST", "/tokens", {c.status, "The service is down for a moment."});
  }
  ASSERT_NO_FATAL_FAILURE(download_both());
  EXPECT_EQ(message(), "Not downloaded: " + second + ", " + first + " (" + c.message + ").");
  EXPECT_TRUE(fits_in(window, message_line()));
  EXPECT_EQ(state_of(*app, file_id(*app, first)), FileState::remote);
  EXPECT_EQ(state_of(*app, file_id(*app, second)), FileState::remote);
  take_picture(c.picture);

  // The session goes on: with the identity service answering again, the
  // next download renews the token and both files arrive as the store
  // holds them.
  identity.hold(false);
  identity.stop_answering_itself();
  ASSERT_NO_FATAL_FAILURE(download_both());
  EXPECT_EQ(message(), "");
  EXPECT_EQ(state_of(*app, file_id(*app, first)), FileState::cached);
  EXPECT_EQ(state_of(*app, file_id(*app, second)), FileState::cached);
  EXPECT_EQ(app->files().at(first).hash, first_tag);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RenewalFaultsWindow,
    ::testing::Values(renewal_fault{"a server fault", 500, false, "the sign-in service failed",
                                    "explorer-renewal-service-failed"},
                      renewal_fault{"no answer", 0, true, "no answer from the sign-in service",
                                    "explorer-renewal-no-answer"}));

}  // namespace
}  // namespace ov::test
