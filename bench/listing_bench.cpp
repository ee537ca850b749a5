// The sign-in listing of a container of 100,000 objects in 1,000 folders on
// the local service, through the model over the desktop OS layer with the
// Qt event loop on this (the UI) thread, from the sign-in's success until
// both listings are applied, merged and saved: once as a first sign-in (no
// catalogue yet) and once with the catalogue an earlier sign-in saved.
// Beside them, curl paging the JSON listing alone by marker, one process over
// one kept-alive connection. Rounds rotate which of the three goes first. The
// rounds run twice: on the machine as it is, then with four busy processes
// per core started for all three sides (the "_busy" figures); the load
// average is printed before each. Prints one figure per line: name, value,
// unit.
//
// The container belongs to a user of this bench and is filled once, with
// parallel PUTs; a later run against the same running service finds it full
// and reuses it. The local service is the one scripts/local-service started
// with its root in $KELVO_LOCAL_SERVICE (or the first argument); the
// client's data folder goes below $KELVO_BENCH_TMP (or the system's
// temporary folder). $KELVO_BENCH_ROUNDS sets the rounds (default 3).
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "transfer_bench_support.h"
#include "desktop/os/jump_ui.h"
#include "desktop/os/qt_os_io.h"
#include "desktop/os/qt_worker.h"
#include "model/model/model.h"
#include "support/forwarding_os_io.h"
#include "support/http_client.h"
#include "support/local_service.h"
#include "support/model_harness.h"
#include "support/setup_retry.h"

namespace {

// A smoke run lists 200 objects in 10 folders, as a user of its own, so that
// it never meets the full container of an earlier run.
const int folder_count = bench::sized(1000, 10);
const int objects_per_folder = bench::sized(100, 20);  // the folder's marker and the rest files
const int object_count = folder_count * objects_per_folder;
const int file_count = folder_count * (objects_per_folder - 1);
const char* const bench_email = bench::sized("listing-bench@kelvo.test", "listing-bench-smoke@kelvo.test");
constexpr const char* bench_password = "listing-bench-password";
constexpr int step_timeout_ms = 10 * 60 * 1000;

using clock_type = std::chrono::steady_clock;
using ov::test::http_client;
using ov::test::local_service;
using ov::test::setup_send;

void figure(const std::string& name, double value, const char* unit) {
  std::printf("%s %.4g %s\n", name.c_str(), value, unit);
  std::fflush(stdout);
}

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Every object name in the store's order: each folder's marker, then its files.
std::vector<std::string> object_names() {
  std::vector<std::string> names;
  names.reserve(object_count);
  char buffer[64];
  for (int f = 0; f < folder_count; ++f) {
    std::snprintf(buffer, sizeof buffer, "Folder %04d/", f);
    const std::string folder = buffer;
    names.push_back(folder);
    for (int i = 1; i < objects_per_folder; ++i) {
      std::snprintf(buffer, sizeof buffer, "IMG_%06d.jpg", f * objects_per_folder + i);
      names.push_back(folder + buffer);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every file has a size of its own, so a merged size shows.
std::size_t body_size(std::size_t index) { return 1 + index % 997; }

struct storage {
  std::string token;
  std::string container_url;
};

storage sign_in(const local_service& service) {
  const auto reply = service.identity_sign_in(bench_email, bench_password);
  storage s;
  s.token = local_service::string_member(reply.body, "id");
  const std::string storage_url = local_service::string_member(reply.body, "publicURL");
  if (reply.status != 200 || s.token.empty() || storage_url.empty()) {
    fail("signing in the bench user: HTTP " + std::to_string(reply.status) + " " + reply.error);
  }
  s.container_url = storage_url + "/" + http_client::encode(bench_email);
  return s;
}

long long object_count_of(const storage& s) {
  const auto reply = setup_send("GET", s.container_url + "?format=json&limit=1", {{"X-Auth-Token", s.token}});
  if (reply.status != 200) return -1;
  const std::string count = reply.header("X-Container-Object-Count");
  return count.empty() ? -1 : std::atoll(count.c_str());
}

// The container, filled unless a run before this one did.
storage prepare_container(const local_service& service, const std::vector<std::string>& names) {
  try {
    service.create_user(bench_email, bench_password);
  } catch (const std::runtime_error&) {
    // Made by an earlier run against this service; signing in tells.
  }
  const storage s = sign_in(service);
  if (object_count_of(s) == object_count) return s;

  const auto start = clock_type::now();
  std::atomic<std::size_t> next{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> putters;
  for (int t = 0; t < 32; ++t) {
    putters.emplace_back([&] {
      for (std::size_t i = next++; i < names.size(); i = next++) {
        const bool folder = names[i].back() == '/';
        const std::string body = folder ? std::string() : std::string(body_size(i), 'k');
        std::string url = s.container_url + "/";
        std::size_t from = 0;
        for (std::size_t slash = names[i].find('/'); slash != std::string::npos; slash = names[i].find('/', from)) {
          url += http_client::encode(names[i].substr(from, slash - from)) + "/";
          from = slash + 1;
        }
        url += http_client::encode(names[i].substr(from));
        if (setup_send("PUT", url, {{"X-Auth-Token", s.token}}, body).status != 201) ++failures;
      }
    });
  }
  for (auto& putter : putters) putter.join();
  if (failures > 0) fail(std::to_string(failures.load()) + " objects could not be stored");
  figure("listing_container_fill", std::chrono::duration<double>(clock_type::now() - start).count(), "s");
  if (object_count_of(s) != object_count) fail("the container does not hold every object");
  return s;
}

// The desktop OS layer without the credential store, which a bench machine
// may lack: the password is not remembered anyway.
class keyless_os_io final : public ov::test::forwarding_os_io {
 public:
  using forwarding_os_io::forwarding_os_io;
  void write_credential(std::string, std::string, std::shared_ptr<ov::BoolResult> done) override { done->done(true); }
  void read_credential(std::string, std::shared_ptr<ov::StringResult> done) override { done->done(""); }
  void clear_credential(std::string, std::shared_ptr<ov::BoolResult> done) override { done->done(true); }
};

struct round_figures {
  double seconds = 0;
  double cpu_seconds = 0;
};

// With `fresh`, a new data folder, so that the round is a first sign-in: the
// whole listing is applied to an empty catalogue. Otherwise the data folder
// of an earlier round, with the catalogue it saved.
round_figures client_round(QCoreApplication& app, const local_service& service, const std::string& data, bool fresh) {
  if (fresh) std::filesystem::remove_all(data);
  std::filesystem::create_directories(data);
  auto os = std::make_shared<keyless_os_io>(std::make_shared<ov::qt_os_io>(&app, data));
  auto ui = std::make_shared<jump_ui>();
  auto worker = std::make_shared<ov::qt_worker>();
  ov::service_addresses addresses;
  addresses.tokens_url = service.tokens_url();
  addresses.account_api_url = service.account_api_url();
  auto subject = std::make_unique<ov::model>(worker, data, os, ui, false, addresses);

  struct shared_state {
    std::atomic<bool> signed_in{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> asking{false};
    std::atomic<bool> done{false};
    clock_type::time_point start;
    double cpu_start = 0;
    clock_type::time_point end;
    double cpu_end = 0;
  };
  auto state = std::make_shared<shared_state>();
  subject->post_sign_in(bench_email, bench_password, false, [state](std::string error) {
    state->start = clock_type::now();
    state->cpu_start = bench::process_cpu_seconds();
    if (!error.empty()) state->failed = true;
    state->signed_in = true;
  });

  // Asked on the model thread every 10 ms, one question at a time: both
  // listings in, the sizes merged and the last catalogue write finished.
  QEventLoop loop;
  const auto ask = [&subject, &loop, state] {
    if (state->asking || !state->signed_in) return;
    state->asking = true;
    subject->post([&loop, state](ov::model& m) {
      const bool finished = m.catalogue && !m.sign_in_listing_running() && m.registry->size() == 0 && !m.saving &&
                            m.saved_change_count == m.catalogue->change_count();
      if (finished) {
        state->end = clock_type::now();
        state->cpu_end = bench::process_cpu_seconds();
        state->done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
      }
      state->asking = false;
    });
  };
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (state->failed || clock.elapsed() > step_timeout_ms) {
      loop.quit();
      return;
    }
    ask();
  });
  poll.start(10);
  loop.exec();
  poll.stop();
  if (state->failed) fail("the client's sign-in failed");
  if (!state->done) fail("the client's listing did not finish in time");

  const bool complete = ov::test::run_on_model(*subject, [](ov::model& m) {
    if (m.catalogue->file_count() != file_count) return false;
    for (std::int32_t g = 0; g < file_count; ++g) {
      if (m.catalogue->file_size(g) == 0) return false;
    }
    return true;
  });
  if (!complete) fail("the client's catalogue does not hold every file with its size");
  round_figures figures;
  figures.seconds = std::chrono::duration<double>(state->end - state->start).count();
  figures.cpu_seconds = state->cpu_end - state->cpu_start;

  subject->stop();
  worker.reset();
  subject.reset();
  QCoreApplication::processEvents();
  return figures;
}

// Every page of the JSON listing as the client asks for it: from the start,
// then from the last name of each full page, until the page past the end.
round_figures curl_round(const storage& s, const std::vector<std::string>& names, std::size_t page_size) {
  std::string config = "header = " + bench::curl_quote("X-Auth-Token: " + s.token) + "\n";
  const auto page = [&config, &s](const std::string& marker) {
    std::string url = s.container_url + "?format=json";
    if (!marker.empty()) url += "&marker=" + http_client::encode(marker);
    config += "url = " + bench::curl_quote(url) + "\noutput = \"/dev/null\"\n";
  };
  page("");
  for (std::size_t end = page_size; end <= names.size(); end += page_size) page(names[end - 1]);

  const bench::curl_run run = bench::run_curl(config);
  round_figures figures;
  figures.seconds = run.seconds;
  figures.cpu_seconds = run.cpu_seconds;
  return figures;
}

// The machine's one-minute load average.
double load_average() {
  double loads[1] = {0};
  return ::getloadavg(loads, 1) == 1 ? loads[0] : -1;
}

int run(int argc, char** argv) {
  const std::string root = bench::local_service_root(argc, argv);
  const int rounds = bench::rounds(3);
  const std::string base = bench::scratch_base();
  const std::string data = base + "/listing-bench-" + std::to_string(::getpid());

  const local_service service(root);
  std::size_t page_size = 10000;
  if (const std::string limit = service.value("KELVO_LISTING_LIMIT"); !limit.empty()) {
    page_size = static_cast<std::size_t>(std::max(1, std::atoi(limit.c_str())));
  }
  const std::vector<std::string> names = object_names();
  const storage s = prepare_container(service, names);

  QCoreApplication app(argc, argv);
  const std::string saved_data = data + "-saved";
  // The catalogue that the saved-catalogue rounds start from.
  client_round(app, service, saved_data, true);

  const auto measure = [&](const std::string& prefix) {
    enum side { curl_side, first_side, saved_side };
    std::vector<double> first_seconds, first_cpu, saved_seconds, saved_cpu, curl_seconds, first_ratios, saved_ratios;
    for (int i = 0; i < rounds; ++i) {
      double times[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        const int which = (i + k) % 3;
        if (which == curl_side) {
          const round_figures round = curl_round(s, names, page_size);
          times[curl_side] = round.seconds;
          curl_seconds.push_back(round.seconds);
        } else {
          const bool fresh = which == first_side;
          const round_figures round = client_round(app, service, fresh ? data : saved_data, fresh);
          times[which] = round.seconds;
          (fresh ? first_seconds : saved_seconds).push_back(round.seconds);
          (fresh ? first_cpu : saved_cpu).push_back(round.cpu_seconds);
        }
      }
      first_ratios.push_back(times[first_side] / times[curl_side]);
      saved_ratios.push_back(times[saved_side] / times[curl_side]);
    }
    figure(prefix + "_client_first_sign_in_listing", bench::median(first_seconds), "s");
    figure(prefix + "_client_saved_catalogue_listing", bench::median(saved_seconds), "s");
    figure(prefix + "_curl_json_pages", bench::median(curl_seconds), "s");
    // The median of each round's own ratio: the sides of a round met the same machine.
    figure(prefix + "_ratio_first_sign_in_to_curl", bench::median(first_ratios), "ratio");
    figure(prefix + "_ratio_saved_catalogue_to_curl", bench::median(saved_ratios), "ratio");
    figure(prefix + "_client_cpu_per_100k_objects", bench::median(first_cpu) * 100000.0 / object_count, "s");
    figure(prefix + "_client_cpu_per_100k_objects_saved_catalogue",
           bench::median(saved_cpu) * 100000.0 / object_count, "s");
  };

  figure("listing_objects", object_count, "objects");
  measure("listing");
  figure("listing_load_average", load_average(), "load");
  {
    const ov::bench::busy_processes busy;
    figure("listing_busy_processes", static_cast<double>(busy.count()), "processes");
    measure("listing_busy");
    figure("listing_busy_load_average", load_average(), "load");
  }
  std::filesystem::remove_all(data);
  std::filesystem::remove_all(saved_data);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_main("listing_bench", [&] { return run(argc, argv); });
}
