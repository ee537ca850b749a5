// The sign-in's listing at its real budget, over the Qt transport, against a
// container on 127.0.0.1 whose listing never ends: full pages of 10,000
// entries in one range and in three, and replies that never end in three.
// Each page is taken as the sign-in takes it (its names, sizes and hashes
// kept). For each case: what the front sent, the budget's high-water mark,
// and how far the process's resident high-water mark rose above where it
// stood before the listing. Prints one figure per line: name, value, unit.
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "desktop/os/qt_os_io.h"
#include "model/model/listing_page.h"
#include "model/platform/device_platform.h"
#include "services/openstack/listing_budget.h"
#include "services/openstack/session.h"
#include "support/endless_listing_front.h"

namespace {

namespace fs = std::filesystem;
using front = ov::test::endless_listing_front;
using outcome = ov::openstack::ranged_listing::outcome;

constexpr double mib = 1024.0 * 1024.0;

void figure(const std::string& name, double value, const char* unit) {
  std::printf("%s %.4g %s\n", name.c_str(), value, unit);
  std::fflush(stdout);
}

std::size_t status_bytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size())) * 1024;
  }
  return 0;
}

// Starts the resident high-water mark again from what is resident now.
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct listed {
  std::optional<outcome> ended;
  std::size_t sent = 0;
  std::size_t budget_peak = 0;
  std::size_t resident_rise = 0;
};

listed list(ov::plat* platform, front& store, const std::vector<std::string>& ends, std::size_t budget) {
  ov::openstack::session account{platform, "tok", store.storage_url(), "c"};
  listed got;
  auto pages = std::make_shared<ov::listed_pages>();
  QCoreApplication::processEvents();
  reset_peak_resident();
  const std::size_t before = status_bytes("VmRSS:");
  auto [run, token] = account.list_all_pages(
      [pages](std::size_t range, const ov::openstack::object_list& page) { return pages->add(range, page); },
      [&got](outcome result) { got.ended = result; }, {}, budget);
  run->cut(ends);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!got.ended && store.bytes_sent() < 16 * budget && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  got.resident_rise = status_bytes("VmHWM:") - before;
  got.budget_peak = run->peak_bytes();
  got.sent = store.bytes_sent();
  token.reset();
  store.stop();
  *pages = {};
  QCoreApplication::processEvents();
  return got;
}

int run(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const fs::path dir = fs::path(bench::scratch_base()) / ("listing-budget-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto os = std::make_shared<ov::qt_os_io>(&app, dir.string());
  ov::device_platform platform(dir.string(), os);
  // A smoke run lists into a budget of 4 MiB, from pages of 500 entries.
  const std::size_t budget = bench::sized(ov::openstack::listing_budget::default_bytes, std::size_t{4} << 20);
  const std::size_t page_entries = bench::sized(10000, 500);
  figure("listing_budget", budget / mib, "MiB");

  struct one_case {
    const char* name;
    front::mode how;
    std::vector<std::string> ends;
  };
  for (const one_case& c : {one_case{"pages_1_range", front::mode::full_pages, {}},
                            one_case{"pages_3_ranges", front::mode::full_pages, {"h", "p"}},
                            one_case{"endless_replies_3_ranges", front::mode::endless_replies, {"h", "p"}}}) {
    front store(c.how, page_entries);
    const listed got = list(&platform, store, c.ends, budget);
    if (!got.ended || *got.ended != outcome::over_budget) {
      throw std::runtime_error(std::string(c.name) + ": the listing did not end over its budget");
    }
    const std::string prefix = std::string("listing_budget_") + c.name;
    figure(prefix + "_sent", got.sent / mib, "MiB");
    figure(prefix + "_budget_peak", got.budget_peak / mib, "MiB");
    figure(prefix + "_resident_peak_rise", got.resident_rise / mib, "MiB");
  }
  fs::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_main("listing_budget_bench", [&] { return run(argc, argv); });
}
