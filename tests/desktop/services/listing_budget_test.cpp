// The sign-in's listing over the real transport against a container whose
// listing never ends: one budget holds all its pages and ranges, and the
// replies it waits for are bounded by what the budget has left.

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "desktop/os/qt_os_io.h"
#include "model/model/listing_page.h"
#include "model/platform/device_platform.h"
#include "services/openstack/session.h"
#include "support/endless_listing_front.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using front = test::endless_listing_front;
using outcome = openstack::ranged_listing::outcome;

// The process's resident high-water mark, in bytes.
std::size_t peak_resident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

class ListingBudget : public ::testing::Test {
 protected:
  static constexpr std::size_t budget = std::size_t{16} << 20;

  void SetUp() override {
    const char* tmp = std::getenv("KELVO_TEST_TMP");
    dir = (tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path()) / "listing-budget";
    fs::remove_all(dir);
    os = std::make_shared<qt_os_io>(QCoreApplication::instance(), dir.string());
    platform = std::make_unique<device_platform>(dir.string(), os);
  }

  // Lists the front's container in the ranges that `ends` cut, until the
  // listing ends or the front has sent `most` bytes; the outcome, if it
  // ended.
  std::optional<outcome> list(front& store, const std::vector<std::string>& ends, std::size_t most) {
    openstack::session account{platform.get(), "tok", store.storage_url(), "c"};
    std::optional<outcome> ended;
    // Each page kept as the sign-in keeps it.
    auto pages = std::make_shared<listed_pages>();
    auto [run, token] = account.list_all_pages(
        [pages](std::size_t range, const openstack::object_list& page) { return pages->add(range, page); },
        [&ended](outcome result) { ended = result; }, {}, budget);
    run->cut(ends);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (!ended && store.bytes_sent() < most && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    peak = run->peak_bytes();
    token.reset();
    store.stop();
    QCoreApplication::processEvents();
    return ended;
  }

  fs::path dir;
  std::shared_ptr<qt_os_io> os;
  std::unique_ptr<device_platform> platform;
  std::size_t peak = 0;
};

// Full pages that never end, one range and three at once: the listing stops
// over budget long before the pages it read add up to much more than it.
TEST_F(ListingBudget, AnEndlessPagedListingEndsOverItsBudget) {
  for (const auto& ends : {std::vector<std::string>{}, std::vector<std::string>{"h", "p"}}) {
    SCOPED_TRACE(ends.size() + 1);
    front store(front::mode::full_pages, 2000);
    const std::size_t resident = peak_resident();
    const auto ended = list(store, ends, 16 * budget);
    ASSERT_TRUE(ended) << "still listing after " << store.bytes_sent() << " bytes";
    EXPECT_EQ(*ended, outcome::over_budget);
    EXPECT_LE(peak, budget);
    EXPECT_LT(store.bytes_sent(), 4 * budget);
    std::printf("endless pages, %zu range(s): %zu replies, %.1f MiB sent, budget peak %.1f MiB, resident peak +%.1f MiB\n",
                ends.size() + 1, store.replies(), store.bytes_sent() / 1048576.0, peak / 1048576.0,
                (peak_resident() - resident) / 1048576.0);
  }
}

// Replies that never end, three ranges at once: each is cut off at its own
// bound, and together they stay within the one budget (plus what the
// sockets buffer), not three times the transport's limit for one reply.
TEST_F(ListingBudget, EndlessRepliesOfSeveralRangesStayWithinOneBudget) {
  front store(front::mode::endless_replies);
  const std::size_t resident = peak_resident();
  const auto ended = list(store, {"h", "p"}, 12 * budget);
  ASSERT_TRUE(ended) << "still listing after " << store.bytes_sent() << " bytes";
  EXPECT_EQ(*ended, outcome::over_budget);
  EXPECT_LE(peak, budget);
  EXPECT_LT(store.bytes_sent(), 4 * budget) << "the replies' bounds together exceed the budget";
  std::printf("endless replies: %zu replies, %.1f MiB sent, budget peak %.1f MiB, resident peak +%.1f MiB\n",
              store.replies(), store.bytes_sent() / 1048576.0, peak / 1048576.0,
              (peak_resident() - resident) / 1048576.0);
}

}  // namespace
}  // namespace ov
