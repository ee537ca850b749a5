/*
 * Runs load_thumbnail on real files, with a fake platform and a real thumbnail_queue served by the
 * fixture's own thread. Each test passes a path to load, which blocks until the callback fires and
 * returns the bytes with the thread they came on. A file that yields no thumbnail still gets its
 * callback, with empty bytes.
 */
#include "model/media/thumbnail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image_bytes.h"
#include "model/media/thumbnail_queue.h"
#include "support/fake_plat.h"

namespace ov {
namespace {

using test::bytes;

struct delivery {
  bytes thumbnail;
  std::thread::id thread;
};

class load_thumbnail_from_file : public testing::Test {
 protected:
  // The stop comes before the join because the thread is inside run, and joining it first would
  // wait for ever.
  void TearDown() override {
    queue->stop();
    queue_thread.join();
  }

  std::string path_of(const std::string& name) const {
    const char* tmp = std::getenv("KELVO_TEST_TMP");
    return std::string(tmp ? tmp : testing::TempDir().c_str()) + "/load_thumbnail_" + name;
  }

  std::string written(const std::string& name, const bytes& content) const {
    const std::string path = path_of(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    return path;
  }

  delivery load(const std::string& path) {
    // The callback shares ownership of the counter and the promise, so one that fires after the
    // wait below has timed out still finds them alive.
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto promise = std::make_shared<std::promise<delivery>>();
    auto arrived = promise->get_future();
    load_thumbnail(path, platform, queue, [calls, promise](bytes thumbnail) {
      // A second set_value would throw, so later calls are only counted and show up in the check
      // after the drain.
      if (++*calls == 1) promise->set_value({std::move(thumbnail), std::this_thread::get_id()});
    });
    if (arrived.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "no thumbnail arrived";
      return {};
    }
    platform.drain();
    EXPECT_EQ(*calls, 1);
    return arrived.get();
  }

  test::fake_plat platform;
  std::shared_ptr<thumbnail_queue> queue = std::make_shared<thumbnail_queue>();
  std::thread queue_thread{[q = queue] { q->run(); }};
};

// 60 x 90 is scaled by 24/90, which gives 16 x 24 and keeps the 2:3 shape and the alpha channel.
TEST_F(load_thumbnail_from_file, makes_it_on_the_queues_thread_not_the_one_that_read_the_file) {
  const auto result = load(written("photo.png", test::png_of(60, 90, 4, test::gradient)));
  EXPECT_EQ(result.thread, queue_thread.get_id());
  const auto image = test::decode(result.thumbnail);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 16);
  EXPECT_EQ(image->height, 24);
  EXPECT_EQ(image->channels, 4);
}

TEST_F(load_thumbnail_from_file, of_a_file_that_is_not_an_image_is_empty) {
  EXPECT_TRUE(load(written("notes.jpg", bytes{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'})).thumbnail.empty());
}

TEST_F(load_thumbnail_from_file, of_an_empty_file_is_empty) {
  EXPECT_TRUE(load(written("empty.png", {})).thumbnail.empty());
}

TEST_F(load_thumbnail_from_file, of_a_missing_file_is_empty) {
  EXPECT_TRUE(load(path_of("never-written.png")).thumbnail.empty());
}

}  // namespace
}  // namespace ov
