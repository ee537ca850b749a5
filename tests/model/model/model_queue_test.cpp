#include "model/model/model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_os_io.h"
#include "support/string_journal.h"
#include "support/thread_worker.h"
#include "support/ui_thread.h"

namespace ov {
namespace {

// A one-shot latch a command can block on, so a test controls when the
// model thread is busy.
class latch {
 public:
  void open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Records, in order, what ran on the model thread.
using journal = test::string_journal;

// Holds the model and its neighbours, and tears them down in the root
// viewmodel's order: stop, release the worker (joining the model thread),
// destroy the model.
class ModelQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    os = std::make_shared<test::recording_os_io>();
    ui = std::make_shared<test::ui_thread>();
    worker = std::make_shared<test::thread_worker>();
    subject = std::make_unique<model>(worker, "/data", os, ui, false);
  }

  void TearDown() override { shut_down(); }

  void shut_down() {
    if (!subject) return;
    subject->stop();
    worker.reset();
    subject.reset();
  }

  // Returns once the running command, if any, has returned. With newest
  // first, anything still queued may run after this one.
  void drain() { barrier().wait(); }

  // Ready once this command has run: posted before a burst, it runs last.
  std::future<void> barrier() {
    auto ran = std::make_shared<std::promise<void>>();
    subject->post([ran](model&) { ran->set_value(); });
    return ran->get_future();
  }

  // Occupies the model thread until the returned latch opens.
  std::shared_ptr<latch> block_model_thread() {
    auto gate = std::make_shared<latch>();
    std::promise<void> started;
    subject->post([gate, &started](model&) {
      started.set_value();
      gate->wait();
    });
    started.get_future().wait();
    return gate;
  }

  std::shared_ptr<test::recording_os_io> os;
  std::shared_ptr<test::ui_thread> ui;
  std::shared_ptr<test::thread_worker> worker;
  std::unique_ptr<model> subject;
};

TEST_F(ModelQueue, CommandPostedToTheIdleLoopRunsOnTheModelThread) {
  std::promise<std::thread::id> ran_on;
  subject->post([&ran_on](model&) { ran_on.set_value(std::this_thread::get_id()); });
  const auto id = ran_on.get_future().get();
  EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_NE(id, ui->id());
}

TEST_F(ModelQueue, CommandsPostedWhileBusyRunNewestFirstAndAllRun) {
  journal ran;
  auto busy = block_model_thread();
  auto last = barrier();
  for (const char* name : {"first", "second", "third"}) {
    subject->post([&ran, name](model&) { ran.add(name); });
  }
  busy->open();
  last.wait();
  EXPECT_EQ(ran.entries(), (std::vector<std::string>{"third", "second", "first"}));
}

TEST_F(ModelQueue, CommandPostedFromACommandRunsAfterIt) {
  journal ran;
  std::promise<void> done;
  subject->post([&](model& m) {
    m.post([&](model&) {
      ran.add("inner");
      done.set_value();
    });
    ran.add("outer");
  });
  done.get_future().wait();
  EXPECT_EQ(ran.entries(), (std::vector<std::string>{"outer", "inner"}));
}

// Every post must wake the loop or find it awake: many posters racing the
// loop's waits leave no command behind.
TEST_F(ModelQueue, NoCommandIsLostWhenPostsRaceTheLoop) {
  constexpr int threads = 4;
  constexpr int per_thread = 500;
  int ran = 0;  // touched on the model thread only
  std::promise<void> all_ran;
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < per_thread; ++i) {
        subject->post([&](model&) {
          if (++ran == threads * per_thread) all_ran.set_value();
        });
        if (i % 50 == 0) std::this_thread::yield();
      }
    });
  }
  for (auto& poster : posters) poster.join();
  all_ran.get_future().wait();
  EXPECT_EQ(ran, threads * per_thread);
}

TEST_F(ModelQueue, KeyedDuplicateWhileQueuedIsDroppedWithoutItsCallback) {
  journal ran;
  auto busy = block_model_thread();
  auto last = barrier();
  subject->post_keyed(model::sign_in_key, [&ran](model&) { ran.add("first sign-in"); });

  auto callback_holder = std::make_shared<int>(0);
  std::weak_ptr<int> held = callback_holder;
  subject->post_keyed(model::sign_in_key, [&ran, callback_holder](model&) { ran.add("second sign-in"); });
  callback_holder.reset();
  EXPECT_TRUE(held.expired()) << "a dropped command is destroyed at once";

  subject->post_keyed(model::load_config_key, [&ran](model&) { ran.add("load config"); });
  busy->open();
  last.wait();
  EXPECT_EQ(ran.entries(), (std::vector<std::string>{"load config", "first sign-in"}));
}

TEST_F(ModelQueue, KeyIsPendingWhileItsCommandRuns) {
  journal ran;
  latch inside;
  auto release = std::make_shared<latch>();
  subject->post_keyed(model::sign_in_key, [&](model&) {
    inside.open();
    release->wait();
    ran.add("running");
  });
  inside.wait();
  subject->post_keyed(model::sign_in_key, [&ran](model&) { ran.add("duplicate"); });
  release->open();
  drain();
  EXPECT_EQ(ran.entries(), (std::vector<std::string>{"running"}));
}

// A sign-in returns from its synchronous part while its request is still out:
// the key is free for the next attempt then.
TEST_F(ModelQueue, KeyIsFreeOnceTheSynchronousPartReturns) {
  os->hold_completions();
  journal ran;
  latch started;
  subject->post_keyed(model::sign_in_key, [&](model& m) {
    m.platform.http_request(http_method::post, "https://127.0.0.1/tokens", {}, "{}",
                            [&ran](int, const std::vector<Header>&, std::string) { ran.add("reply"); });
    ran.add("first");
    started.open();
  });
  started.wait();
  drain();

  std::promise<void> second;
  subject->post_keyed(model::sign_in_key, [&](model&) {
    ran.add("second");
    second.set_value();
  });
  second.get_future().wait();
  EXPECT_EQ(ran.entries(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(ModelQueue, PostToUiRunsTheWorkOnTheUiThreadInOrder) {
  journal ran;
  std::atomic<bool> all_on_ui{true};
  std::promise<void> posted;
  subject->post([&](model& m) {
    for (const char* name : {"a", "b", "c"}) {
      model::post_to_ui(m.ui_callback, [&, name] {
        if (!ui->is_current()) all_on_ui = false;
        ran.add(name);
      });
    }
    posted.set_value();
  });
  posted.get_future().wait();
  ui->wait_idle();
  EXPECT_EQ(ran.entries(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(all_on_ui);
}

TEST_F(ModelQueue, CompletionComesBackToTheModelThroughThePoster) {
  std::promise<std::thread::id> model_thread;
  std::promise<std::thread::id> continuation_thread;
  subject->post([&](model& m) {
    model_thread.set_value(std::this_thread::get_id());
    m.platform.read_file("/data/config.bin", [&, poster = m.poster](std::vector<std::uint8_t>) {
      poster([&](model&) { continuation_thread.set_value(std::this_thread::get_id()); });
    });
  });
  EXPECT_EQ(continuation_thread.get_future().get(), model_thread.get_future().get());
}

TEST_F(ModelQueue, StopWhileIdleEndsTheLoopAtOnce) {
  subject->stop();
  worker.reset();
  subject.reset();
}

TEST_F(ModelQueue, StopWhileBusyLetsTheRunningCommandFinishAndNeverRunsTheQueue) {
  std::atomic<bool> running_finished{false};
  std::atomic<bool> queued_ran{false};
  auto busy = block_model_thread();
  auto queued_holder = std::make_shared<int>(0);
  std::weak_ptr<int> queued = queued_holder;
  subject->post([&queued_ran, queued_holder](model&) { queued_ran = true; });
  queued_holder.reset();

  subject->stop();
  std::thread opener([busy, &running_finished] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    running_finished = true;
    busy->open();
  });
  worker.reset();  // returns only once the running command has returned
  EXPECT_TRUE(running_finished);
  EXPECT_FALSE(queued.expired()) << "unrun commands live until the model goes";
  subject.reset();
  EXPECT_TRUE(queued.expired());
  EXPECT_FALSE(queued_ran);
  opener.join();
}

TEST_F(ModelQueue, PostAfterStopNeverRunsAndIsDestroyedWithTheModel) {
  subject->stop();
  worker.reset();

  std::atomic<bool> ran{false};
  auto direct_holder = std::make_shared<int>(0);
  std::weak_ptr<int> direct = direct_holder;
  subject->post([&ran, direct_holder](model&) { ran = true; });
  direct_holder.reset();
  EXPECT_FALSE(direct.expired());

  auto posted_holder = std::make_shared<int>(0);
  std::weak_ptr<int> posted = posted_holder;
  subject->poster([&ran, posted_holder](model&) { ran = true; });
  posted_holder.reset();
  EXPECT_TRUE(posted.expired()) << "the poster drops at once once stopped";

  subject.reset();
  EXPECT_TRUE(direct.expired());
  EXPECT_FALSE(ran);
}

// The completion of a job still in the OS layer when the application shuts
// down arrives after the model is gone. Through the gate it is destroyed
// without running; a bare pointer would reach freed memory here.
TEST_F(ModelQueue, LateCompletionAfterTheModelIsDestroyedIsDropped) {
  os->hold_completions();
  std::atomic<bool> continuation_ran{false};
  auto holder = std::make_shared<int>(0);
  std::weak_ptr<int> held = holder;
  std::promise<void> requested;
  subject->post([&, holder](model& m) {
    m.platform.read_file("/data/user.bin", [&continuation_ran, holder, poster = m.poster](std::vector<std::uint8_t>) {
      poster([&continuation_ran, holder](model& late) {
        late.user_name = "reached";
        continuation_ran = true;
      });
    });
    requested.set_value();
  });
  holder.reset();
  requested.get_future().wait();

  shut_down();
  EXPECT_FALSE(held.expired()) << "the completion is still queued in the OS layer";
  os->release_completions();
  os->wait_idle();
  EXPECT_FALSE(continuation_ran);
  EXPECT_TRUE(held.expired());
}

// Posters on several threads race the whole shutdown; each of their commands
// either runs before the stop or is dropped, and none touches a dead model.
TEST_F(ModelQueue, PostersOnOtherThreadsRacingShutdownAreSafe) {
  auto poster = subject->poster;
  std::atomic<bool> go{false};
  std::atomic<int> ran{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, poster] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 2000; ++i) {
        poster([&ran](model& m) {
          m.saved_change_count++;
          ++ran;
        });
      }
    });
  }
  go = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  shut_down();
  for (auto& thread : threads) thread.join();
  EXPECT_LE(ran.load(), 4 * 2000);
}

}  // namespace
}  // namespace ov
