/*
 * Checks how the root view model picks the first screen from a stored file and credential, takes
 * its settings, and is torn down while its model thread may be busy. The tests script the OS layer
 * and the view, build the root, and run the queued UI work by hand until a screen appears in
 * view->replaced. That hand-run queue is what lets a test keep an answer back until the root has
 * gone. Teardown has a fixed order, the root first and the screens after it.
 */
#include "ui/root_viewmodel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model/model/config_file.h"
#include "support/model_harness.h"
#include "support/thread_worker.h"
#include "support/ui/queued_ui_callback.h"
#include "support/ui/recording_form.h"
#include "support/ui/recording_view.h"
#include "support/ui/screen_fixture.h"
#include "ui/loading/loading_subviewmodel.h"
#include "ui/signin_viewmodel.h"

namespace ov::test {
namespace {

constexpr std::int32_t email_id = 1;
// The same number as email_id, which is no clash: an id counts within one form, and these two
// belong to different screens.
constexpr std::int32_t loading_status_id = 1;
constexpr std::int32_t login_again_id = 4;

class RootViewmodel : public ::testing::Test {
 protected:
  void TearDown() override {
    destroy_root();
    release_screens();
  }

  // Screens hold the view they show themselves in, as the view holds them.
  void release_screens() {
    // Clearing both lists breaks the cycle of shared pointers. Without it the view and its screens
    // would keep each other alive after the test.
    view->replaced.clear();
    view->pushed.clear();
  }

  void make_root() {
    auto worker = std::make_shared<thread_worker>();
    root = std::make_shared<root_viewmodel>(worker, "/data", os, view, 0, ui, diagnostic);
  }

  // main's order: its worker reference has gone already, so the root's
  // release joins the model thread. As after the event loop, work still
  // queued for the UI thread never runs: screens left in the view keep a
  // pointer to the model, which is gone.
  void destroy_root() {
    root.reset();
    // A test that builds several roots also relies on this: the next make_root gets a queue with
    // nothing pending from the last one.
    ui = std::make_shared<queued_ui_callback>();
  }

  // Both stored values are scripted before the root exists, because the start-up command reads
  // them on the model thread and a later change could miss the read. A failed ASSERT returns from
  // this helper and not from the calling test.
  void start(const std::vector<std::uint8_t>& config, const std::string& password) {
    os_outcome file;
    file.bytes = config;
    os->inner->set_outcome("read_protected_file", file);
    os_outcome secret;
    secret.text = password;
    os->inner->set_outcome("read_credential", secret);
    make_root();
    root->start();
    ASSERT_TRUE(ui->drain_until([&] { return !view->replaced.empty(); })) << "no first screen";
  }

  std::shared_ptr<routed_os_io> os = std::make_shared<routed_os_io>();
  std::shared_ptr<queued_ui_callback> ui = std::make_shared<queued_ui_callback>();
  std::shared_ptr<recording_view> view = std::make_shared<recording_view>();
  std::shared_ptr<recording_diagnostic> diagnostic = std::make_shared<recording_diagnostic>();
  std::shared_ptr<root_viewmodel> root;
};

// Overwrites byte 0 of a valid payload and leaves the rest intact. With flag 0 the address is
// still shown, but the credential is not read.
std::vector<std::uint8_t> config_with_flag(const std::string& name, std::uint8_t flag) {
  std::vector<std::uint8_t> bytes = config_file_payload(name);
  bytes[0] = flag;
  return bytes;
}

// One start-up: what is stored, then which screen opens, the address on it and whether the
// credential store is asked. A stored password is not enough for the loading screen: the flag 0
// case has "secret" and still gets the sign-in form.
struct first_screen_case {
  const char* what;
  std::vector<std::uint8_t> config;
  std::string password;
  bool loading;
  std::string email;
  bool credential_read;
};

TEST_F(RootViewmodel, ChoosesTheFirstScreenFromTheLastSignIn) {
  const std::vector<first_screen_case> cases = {
      {"no config.bin", {}, "secret", false, "", false},
      {"address and stored password", config_file_payload("ann@kelvo.test"), "secret", true, "ann@kelvo.test", true},
      {"address, nothing remembered", config_file_payload("ann@kelvo.test"), "", false, "ann@kelvo.test", true},
      {"flag 0: the store is not asked", config_with_flag("ann@kelvo.test", 0), "secret", false, "ann@kelvo.test",
       false},
      {"damaged file", {1, 2, 3}, "secret", false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // New doubles for each case keep the records to a single start-up, so the replaced list must
    // hold exactly 1 screen and the credential reads must be exactly 0 or 1.
    os = std::make_shared<routed_os_io>();
    view = std::make_shared<recording_view>();
    start(c.config, c.password);
    ASSERT_EQ(view->replaced.size(), 1u);
    const auto first = view->replaced.front();
    shown_screen shown;
    if (c.loading) {
      ASSERT_NE(std::dynamic_pointer_cast<loading_subviewmodel>(first), nullptr);
      shown = show_screen(*first);
      EXPECT_EQ(shown.form->values[loading_status_id], c.email);
    } else {
      ASSERT_NE(std::dynamic_pointer_cast<signin_viewmodel>(first), nullptr);
      shown = show_screen(*first);
      EXPECT_EQ(shown.form->values[email_id], c.email);
    }
    EXPECT_EQ(os->calls("read_credential").size(), c.credential_read ? 1u : 0u);
    bool logged = false;
    for (const auto& call : os->calls("log")) {
      logged = logged || (call.args.size() == 4 && call.args[2] == "src/ui/root_viewmodel" &&
                          call.args[3] == "email pwd -> " + c.email);
    }
    EXPECT_TRUE(logged);
    destroy_root();
    release_screens();
  }
}

TEST_F(RootViewmodel, LoginAgainShowsTheSignInScreenWithTheSameAddress) {
  // Every request of the automatic sign-in is refused, so the loading screen
  // offers "Login Again".
  start(config_file_payload("ann@kelvo.test"), "secret");
  auto loading = std::dynamic_pointer_cast<loading_subviewmodel>(view->replaced.front());
  ASSERT_NE(loading, nullptr);
  shown_screen shown = show_screen(*loading);
  // The button text arrives through queued UI work, so the test drains until it is there before it
  // presses the button.
  ASSERT_TRUE(ui->drain_until([&] { return shown.form->values[login_again_id] == "Login Again"; }));
  loading->on_action(login_again_id);
  // Entry 1 is the loading screen from start(), so a size of 2 means that the sign-in screen has
  // taken its place.
  ASSERT_TRUE(ui->drain_until([&] { return view->replaced.size() == 2; }));
  auto signin = std::dynamic_pointer_cast<signin_viewmodel>(view->replaced.back());
  ASSERT_NE(signin, nullptr);
  shown_screen again = show_screen(*signin);
  EXPECT_EQ(again.form->values[email_id], "ann@kelvo.test");
}

TEST_F(RootViewmodel, LoggingIsOnOnlyForTheExactTextTrue) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"true", true}, {"True", false}, {"1", false}, {"TRUE", false}, {"", false}};
  for (const auto& [stored, on] : cases) {
    SCOPED_TRACE(stored);
    view->settings["logging_enabled"] = stored;
    // No start() is needed, since the flag is settled by the time the constructor returns. The
    // setting therefore has to be in the view before this call.
    make_root();
    EXPECT_EQ(root->storage().platform.logging_enabled(), on);
    destroy_root();
  }
}

TEST_F(RootViewmodel, ServiceAddressesComeFromTheSettingsWithTheDefaultsBehind) {
  make_root();
  EXPECT_EQ(root->storage().addresses.tokens_url, default_service_addresses().tokens_url);
  destroy_root();

  // Settings are put in place before the second root is built, as the addresses are taken during
  // construction. The account address must lose its final slash, the tokens address stays as
  // given, and the recovery address, which has no setting, keeps its default.
  view->settings[tokens_url_key] = "http://127.0.0.1:1/v2.0/tokens";
  view->settings[account_api_url_key] = "http://127.0.0.1:2/";
  make_root();
  EXPECT_EQ(root->storage().addresses.tokens_url, "http://127.0.0.1:1/v2.0/tokens");
  EXPECT_EQ(root->storage().addresses.account_api_url, "http://127.0.0.1:2");
  EXPECT_EQ(root->storage().addresses.recovery_url, default_service_addresses().recovery_url);
}

TEST_F(RootViewmodel, TheScreensItMadeDoNotKeepItAlive) {
  // The view holds the loading screen, whose completion reaches the root: a
  // strong reference there would keep the model running after main lets go.
  start(config_file_payload("ann@kelvo.test"), "secret");
  std::weak_ptr<root_viewmodel> weak = root;
  destroy_root();
  EXPECT_TRUE(weak.expired());
  // The screen is still held here, so the root did not expire merely because its screen had gone
  // too.
  EXPECT_EQ(view->replaced.size(), 1u);
}

// An OS layer whose read of config.bin holds the model thread, inside the
// start-up command, until the test lets it go.
class held_config_os final : public forwarding_os_io {
 public:
  held_config_os() : forwarding_os_io(std::make_shared<recording_os_io>()) {}

  void read_protected_file(std::string path, std::shared_ptr<BinaryResult> result) override {
    {
      std::unique_lock<std::mutex> lock(mutex);
      entered = true;
      changed.notify_all();
      // The predicate also covers a release() that comes first: released is then already true and
      // the wait ends at once.
      changed.wait(lock, [this] { return released; });
    }
    // Set once the wait is over and before the read is passed on, so true means that the model
    // thread got out of the hold.
    returned = true;
    forwarding_os_io::read_protected_file(std::move(path), std::move(result));
  }

  void wait_entered() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return entered; });
  }

  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  std::atomic<bool> returned{false};
};

TEST_F(RootViewmodel, DestructionWaitsForTheRunningCommand) {
  auto held = std::make_shared<held_config_os>();
  auto worker = std::make_shared<thread_worker>();
  root = std::make_shared<root_viewmodel>(worker, "/data", held, view, 0, ui, diagnostic);
  // Drops the test's own worker reference, so that the root's release is the one that joins the
  // model thread.
  worker.reset();
  root->start();
  // Without this wait the root could be destroyed before the command had begun, and the test would
  // prove nothing about a running one.
  held->wait_entered();

  // The release has to come from a second thread, because root.reset() blocks this one. The pause
  // of 100 ms gives the reset time to begin waiting; a destructor that did not wait would then
  // return while returned is still false.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held->release();
  });
  root.reset();
  // The model was destroyed only after its thread left the command.
  EXPECT_TRUE(held->returned);
  opener.join();
  // No screen exists that could use the model; the answer drops itself.
  ui->drain();
  EXPECT_TRUE(view->replaced.empty()) << "a late answer reached a root that is gone";
}

}  // namespace
}  // namespace ov::test
