/*
 * Drives a thumbnail_queue directly, with a thread lent to run, and records what each posted
 * callback receives. One test posts everything before the thread starts, to check order and
 * thread; the other stops the queue before it has ever run, to check that each post is still
 * answered.
 */
#include "model/media/thumbnail_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image_bytes.h"

namespace ov {
namespace {

using test::bytes;

// Which thumbnails arrived, in order, and on which thread.
struct arrivals {
  std::mutex mutex;
  std::vector<std::pair<int, bool>> seen;  // (tag, thumbnail made)
  std::vector<std::thread::id> threads;

  // The callback keeps a pointer to this object, so the object must outlive the calls. Empty bytes
  // are recorded as false, meaning no thumbnail was made.
  thumbnail_done recorder(int tag) {
    return [this, tag](bytes png) {
      std::lock_guard<std::mutex> lock(mutex);
      seen.emplace_back(tag, !png.empty());
      threads.push_back(std::this_thread::get_id());
    };
  }
  // Locked because the test polls it while the queue's thread may be appending.
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }
};

// Polls every millisecond and gives up after 20 seconds, so a stuck queue fails the test instead
// of hanging it.
bool wait_for(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(thumbnail_queue, makes_them_one_after_the_other_in_the_order_posted_on_its_own_thread) {
  thumbnail_queue queue;
  arrivals got;
  const bytes image = test::png_of(40, 30, 3, test::gradient);
  // Posted before the thread runs, so all four wait together.
  for (int tag = 0; tag < 4; ++tag) queue.post(tag == 2 ? bytes{'x'} : image, got.recorder(tag));
  EXPECT_FALSE(queue.idle());
  std::thread runner([&] { queue.run(); });
  const std::thread::id runner_id = runner.get_id();
  // The fourth arrival is counted inside its callback, when the queue may not be idle yet, so both
  // are awaited.
  ASSERT_TRUE(wait_for([&] { return got.count() == 4 && queue.idle(); }));
  queue.stop();
  runner.join();
  // Tag 2 was posted as a single byte that is no image: it is answered in its turn, and tag 3 is
  // still made.
  EXPECT_EQ(got.seen, (std::vector<std::pair<int, bool>>{{0, true}, {1, true}, {2, false}, {3, true}}));
  for (const auto& id : got.threads) EXPECT_EQ(id, runner_id);
}

TEST(thumbnail_queue, stopping_answers_what_waits_with_nothing_and_so_does_a_later_post) {
  thumbnail_queue queue;
  arrivals got;
  queue.post(test::png_of(8, 8, 3, test::gradient), got.recorder(1));
  queue.stop();
  // No thread has run the queue, so this answer came from within stop itself.
  EXPECT_EQ(got.seen, (std::vector<std::pair<int, bool>>{{1, false}}));
  queue.post(test::png_of(8, 8, 3, test::gradient), got.recorder(2));
  EXPECT_EQ(got.seen, (std::vector<std::pair<int, bool>>{{1, false}, {2, false}}));
  EXPECT_EQ(got.threads[1], std::this_thread::get_id());
  // A thread lent after the stop returns at once.
  std::thread runner([&] { queue.run(); });
  runner.join();
  EXPECT_TRUE(queue.idle());
}

}  // namespace
}  // namespace ov
