#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/model/model.h"
#include "model/os/diagnostic.h"
#include "support/model_harness.h"
#include "support/thread_worker.h"
#include "support/ui/queued_ui_callback.h"
#include "support/ui/recording_form.h"

namespace ov::test {

// The diagnostic face, keeping every line.
class recording_diagnostic final : public Diagnostic {
 public:
  void log(int level, int line, std::string file, std::string message) override;
  void log_lines(int level, int line, std::string file, const std::vector<std::string>& lines) override;
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The screens' tests run the real model over the routed OS layer; the test
// thread plays the UI thread and drains the queued UI callback.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { start(false); }
  void TearDown() override { shut_down(); }

  void start(bool logging);
  // The root viewmodel's order: stop, release the worker, then the model.
  void shut_down();

  // Lets every chain of completions run to its end: the OS layer, the UI
  // queue (drained here) and the model thread hand work to each other until,
  // twice in a row, all are idle and no new OS call was made, or for at
  // most max_rounds rounds, so a chain that never ends fails fast.
  void settle(int max_rounds = 1000);

  // Waits, without draining the UI queue, until the OS layer has been asked
  // for the operation `count` times; false when that never happens.
  bool wait_for_call(const std::string& operation, std::size_t count);
  // Lets go of a screen while the OS layer holds its answers, then lets them
  // come: the screen must be gone and its form untouched.
  template <class Screen>
  void expect_late_answers_dropped(std::shared_ptr<Screen>& screen, recording_form& form) {
    std::weak_ptr<Screen> gone = screen;
    screen.reset();
    form.clear_calls();
    os->inner->release_completions();
    settle();
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(form.calls.empty());
  }

  // The HTTP requests made so far whose URL starts with the text.
  std::vector<os_call> requests_to(const std::string& url_start) const;

  // Runs fn on the model thread and returns what it gives.
  template <class Fn>
  auto on_model(Fn fn) -> decltype(fn(std::declval<model&>())) {
    return run_on_model(*subject, std::move(fn));
  }

  // Routes the token request, the account sign-in and both listings of the
  // user's container, signs in and lets the listing settle. The plain listing
  // holds one name a line ("a.txt\nphotos/\nphotos/b.jpg\n"); the JSON
  // listing gives their sizes and hashes (an empty one when not given).
  // The password is "secret"; remember asks for it to be stored. Answers
  // the sign-in's error text, empty for success.
  std::string sign_in(const std::string& email, const std::vector<std::string>& names,
                      const std::string& json_listing = "[]", bool remember = false);
  // Only the routes of sign_in, for a sign-in that a screen starts.
  void route_sign_in(const std::vector<std::string>& names, const std::string& json_listing = "[]");

  // What was traced from one source file, oldest first: an entry of several
  // lines reads as the lines joined by "\n". Only while logging is on.
  std::vector<std::string> traces(const std::string& source) const;

  // Has the account half of the next sign_in answer with a session, so that
  // the account operations reach the routed account service.
  void route_account_sign_in();

  // The JSON listing entry of one object.
  static std::string json_entry(const std::string& name, unsigned long long bytes,
                                const std::string& md5 = "0123456789abcdef0123456789abcdef");

  std::shared_ptr<routed_os_io> os;
  std::shared_ptr<queued_ui_callback> ui;
  std::shared_ptr<thread_worker> worker;
  std::unique_ptr<model> subject;
  recording_diagnostic diagnostic;
};

}  // namespace ov::test
