#pragma once

// What the transfer benchmarks share beside bench_support.h: the model over the real desktop OS
// layer, signed in to the local service as the application is; a UI thread
// kept as busy as the application's (a 1 ms timer doing about 0.5 ms of work
// each tick); curl run beside it on the same object; and the process's CPU
// time and peak resident memory.
//
// The local service is the one scripts/local-service started with its root
// in $KELVO_LOCAL_SERVICE; scratch files go to a fresh folder below
// $KELVO_BENCH_TMP (or the system's temporary folder) and are removed at the
// end. $KELVO_BENCH_ROUNDS sets the rounds (default 5), $KELVO_BENCH_MIB the
// object's size (default 512).

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "desktop/net/md5_digest.h"
#include "desktop/os/jump_ui.h"
#include "desktop/os/qt_os_io.h"
#include "desktop/os/qt_worker.h"
#include "model/model/directory_notification.h"
#include "model/model/model.h"
#include "model/model/service_addresses.h"
#include "services/openstack/session.h"
#include "support/local_service.h"

namespace ov::bench {

constexpr double mib = 1024.0 * 1024.0;
constexpr double gib = 1024.0 * mib;
// A stalled step fails the run instead of hanging it.
constexpr auto step_limit = std::chrono::minutes(10);

using clock_type = std::chrono::steady_clock;

inline void figure(const std::string& name, double value, const char* unit) {
  std::printf("%s %.4g %s\n", name.c_str(), value, unit);
  std::fflush(stdout);
}

[[noreturn]] inline void fail(const std::string& what) { throw std::runtime_error(what); }

inline double cpu_seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

inline int env_number(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::max(1, std::atoi(text)) : fallback;
}

inline long long object_size() {
  return static_cast<long long>(env_number("KELVO_BENCH_MIB", ::bench::sized(512, 4))) * 1024 * 1024;
}

inline int rounds() { return ::bench::rounds(5); }

// The machine's load average over the last minute, from /proc/loadavg: the
// figures of a shared machine mean little without it.
inline double load_average() {
  std::ifstream in("/proc/loadavg");
  double one_minute = -1;
  in >> one_minute;
  return one_minute;
}

// The file's size and MD5, read in large blocks.
inline std::pair<long long, std::string> file_md5(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + path + ": " + std::strerror(errno));
  std::vector<char> block(4 << 20);
  md5_digest sum;
  long long size = 0;
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      fail("cannot read " + path + ": " + std::strerror(errno));
    }
    if (got == 0) break;
    sum.add(block.data(), static_cast<std::size_t>(got));
    size += got;
  }
  ::close(fd);
  return {size, sum.finish()};
}

// Bytes that neither compress nor repeat, written block by block so the
// object is never held in memory; returns their MD5.
inline std::string write_object_file(const std::string& path, long long length) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot create " + path + ": " + std::strerror(errno));
  std::vector<std::uint64_t> block((4 << 20) / sizeof(std::uint64_t));
  std::mt19937_64 random(0x6b656c766fULL);
  md5_digest sum;
  for (long long left = length; left > 0;) {
    for (auto& word : block) word = random();
    const std::size_t size = static_cast<std::size_t>(std::min<long long>(left, block.size() * sizeof(block[0])));
    sum.add(block.data(), size);
    const char* at = reinterpret_cast<const char*>(block.data());
    for (std::size_t done = 0; done < size;) {
      const ssize_t wrote = ::write(fd, at + done, size - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        ::close(fd);
        fail("cannot write " + path + ": " + std::strerror(errno));
      }
      done += static_cast<std::size_t>(wrote);
    }
    left -= static_cast<long long>(size);
  }
  if (::close(fd) != 0) fail("cannot write " + path + ": " + std::strerror(errno));
  return sum.finish();
}

// Removes the scratch folder whatever way the run ends.
class scratch_folder {
 public:
  explicit scratch_folder(const std::string& what) {
    const std::string base = ::bench::scratch_base();
    std::string pattern = base + "/" + what + ".XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a folder below " + base + ": " + std::strerror(errno));
    path_ = pattern;
  }
  ~scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

using ::bench::curl_quote;
using ::bench::median;
using ::bench::run_curl;
using curl_round = ::bench::curl_run;

inline std::string curl_config(const std::string& url, const std::string& token) {
  return "url = " + curl_quote(url) + "\nheader = " + curl_quote("X-Auth-Token: " + token) + "\n";
}

// Removes an object the run put in the store, which would otherwise fill
// the local service's disk run after run.
inline void delete_object(const std::string& url, const std::string& token) {
  run_curl(curl_config(url, token) + "request = \"DELETE\"\noutput = \"/dev/null\"\n");
}

// The UI thread as busy as the application keeps it: a 1 ms timer whose
// every tick computes for about half a millisecond. The CPU time of that
// work is counted, so that it can be left out of the client's figure.
class busy_ui_thread {
 public:
  busy_ui_thread() {
    timer_.setInterval(1);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
  }
  double work_cpu_seconds() const { return work_cpu_; }
  long long ticks() const { return ticks_; }

 private:
  void tick() {
    ++ticks_;
    const double cpu_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    const auto until = clock_type::now() + std::chrono::microseconds(500);
    while (clock_type::now() < until) {
      for (int i = 0; i < 200; ++i) state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    }
    sink_.store(state_, std::memory_order_relaxed);
    work_cpu_ += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu_start;
  }

  QTimer timer_;
  std::uint64_t state_ = 1;
  std::atomic<std::uint64_t> sink_{0};
  double work_cpu_ = 0;
  long long ticks_ = 0;
};

// The process's resident memory, from /proc: its current size and its peak
// since the last reset, in bytes.
inline long long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, length, field) == 0) return std::atoll(line.c_str() + length);
  return -1;
}

// Measures the peak resident memory of a stretch of work above what was
// resident when it started.
class peak_memory {
 public:
  // Resets the kernel's peak mark to the present size.
  void start() {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5" << std::flush;
    if (!reset) fail("cannot reset the peak resident memory (/proc/self/clear_refs)");
    start_kib_ = status_kib("VmRSS:");
  }
  double above_start_mib() const { return static_cast<double>(status_kib("VmHWM:") - start_kib_) / 1024.0; }

 private:
  long long start_kib_ = 0;
};

// Spins the application's event loop until done() holds.
inline void spin_until(const std::function<bool()>& done, const char* what) {
  const auto deadline = clock_type::now() + step_limit;
  while (!done()) {
    if (clock_type::now() > deadline) fail(std::string(what) + " did not finish in time");
    // Waits for the next event (the busy timer's tick at the latest); the
    // overload with a time limit would spin instead.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

// The folder listener the explorer would be: every state each file went
// through, with the time it was heard of.
class state_listener final : public directory_notification {
 public:
  struct event {
    FileState state = FileState::remote;
    clock_type::time_point at;
  };

  std::vector<event> events(std::int32_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return id >= 0 && static_cast<std::size_t>(id) < files_.size() ? files_[static_cast<std::size_t>(id)]
                                                                   : std::vector<event>{};
  }

  // The first event since `since` in that state (or, with `other_than`,
  // in any other state); nothing yet gives false.
  bool first_since(std::int32_t id, clock_type::time_point since, FileState state, bool other_than,
                   event& found) const {
    for (const event& e : events(id)) {
      if (e.at < since || (e.state == state) == other_than) continue;
      found = e;
      return true;
    }
    return false;
  }

  void on_listing(const DirectoriesDetail&, const FilesDetail&, const std::vector<std::string>&,
                  const std::vector<std::string>&) override {}
  void on_file_states(const std::vector<std::int32_t>& ids, const std::vector<FileState>& states) override {
    for (std::size_t i = 0; i < ids.size() && i < states.size(); ++i) note(ids[i], states[i]);
  }
  void on_file_updated(std::int32_t id, std::int32_t, std::uint64_t, std::int32_t, FileState state,
                       const std::vector<std::uint8_t>&) override {
    note(id, state);
  }
  void on_progress(std::int32_t, std::int32_t) override {}
  void on_file_removed(std::int32_t) override {}
  void on_folder_removed(std::int32_t id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    folders_removed_.emplace(id, clock_type::now());
  }
  void on_file_renamed(std::int32_t, std::int32_t, const std::string&) override {}
  void on_folder_renamed(std::int32_t, std::int32_t, const std::string&) override {}
  void on_file_added(std::int32_t id, std::int32_t, std::uint64_t, std::int32_t, FileState state, const std::string&,
                     std::int32_t) override {
    note(id, state);
  }
  void on_folder_added(std::int32_t, std::int32_t, const std::string&, std::int32_t) override {}

  // When the folder was first heard to be removed; false when it was not.
  bool folder_removed(std::int32_t id, clock_type::time_point& at) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = folders_removed_.find(id);
    if (found == folders_removed_.end()) return false;
    at = found->second;
    return true;
  }

 private:
  void note(std::int32_t id, FileState state) {
    if (id < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (files_.size() <= static_cast<std::size_t>(id)) files_.resize(static_cast<std::size_t>(id) + 1);
    files_[static_cast<std::size_t>(id)].push_back({state, clock_type::now()});
  }

  mutable std::mutex mutex_;
  std::vector<std::vector<event>> files_;
  std::map<std::int32_t, clock_type::time_point> folders_removed_;
};

// The model over the real desktop OS layer, signed in as a fresh user of the
// local service, with a listener on the root folder; shut down in the
// application's order.
class signed_in_model {
 public:
  explicit signed_in_model(const std::string& data_dir)
      : signed_in_model(data_dir, test::local_service().create_user()) {}
  // As a user whose container may hold objects already.
  signed_in_model(const std::string& data_dir, test::local_service::user user) : user_(std::move(user)) {
    os = std::make_shared<qt_os_io>(QCoreApplication::instance(), data_dir);
    worker_ = std::make_shared<qt_worker>();
    service_addresses addresses;
    addresses.tokens_url = service_.tokens_url();
    addresses.account_api_url = service_.account_api_url();
    subject = std::make_unique<model>(worker_, data_dir, os, std::make_shared<jump_ui>(), false, addresses);

    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    std::weak_ptr<directory_notification> listening = root;
    model* m = subject.get();
    subject->post_sign_in(user_.email, user_.password, false, [answer, listening, m](std::string error) {
      if (error.empty()) m->list_folder(0, listening, [](auto...) {});
      answer->set_value(std::move(error));
    });
    spin_until([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, "the sign-in");
    if (const std::string error = future.get(); !error.empty()) fail("signing in: " + error);
    settle();
  }
  ~signed_in_model() {
    subject->stop();
    worker_.reset();
    subject.reset();
    os.reset();
  }
  signed_in_model(const signed_in_model&) = delete;
  signed_in_model& operator=(const signed_in_model&) = delete;

  // Runs fn on the model thread and waits for it while the event loop runs.
  template <class Fn>
  auto on_model(Fn fn) -> decltype(fn(std::declval<model&>())) {
    using result = decltype(fn(std::declval<model&>()));
    auto done = std::make_shared<std::promise<result>>();
    auto future = done->get_future();
    subject->post([fn = std::move(fn), done](model& m) mutable { done->set_value(fn(m)); });
    spin_until([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
               "the model thread");
    return future.get();
  }

  // Waits until no request of the model runs and it is idle.
  void settle() {
    // The model first: a command that runs between the two looks registers
    // its requests after an earlier look at the registry.
    spin_until([this] { return subject->idle() && subject->registry->size() == 0; }, "the model");
  }

  std::int32_t file_id(const std::string& name) {
    return on_model([name](model& m) { return m.catalogue ? m.catalogue->find_file(0, name) : -1; });
  }

  // The object's address in the user's container and the session's token,
  // for curl to use the same.
  std::pair<std::string, std::string> object_address(const std::string& name) {
    return on_model([name](model& m) {
      if (!m.storage_session) return std::make_pair(std::string(), std::string());
      const openstack::session& s = *m.storage_session;
      const std::string container = QUrl::toPercentEncoding(QString::fromStdString(s.container)).toStdString();
      return std::make_pair(s.storage_url + "/" + container + "/" + name, s.token);
    });
  }

  std::shared_ptr<qt_os_io> os;
  std::unique_ptr<model> subject;
  std::shared_ptr<state_listener> root = std::make_shared<state_listener>();

 private:
  test::local_service service_;
  test::local_service::user user_;
  std::shared_ptr<qt_worker> worker_;
};

// The client's cost of a stretch of work: wall time, and the process's CPU
// time less what the busy UI thread costs by itself meanwhile: its work, and
// what running each of its ticks costs an otherwise idle process (measured
// once, before the rounds). Counted per tick rather than per second: on a
// loaded machine the timer fires less often, and a rate per second would
// take more off than the ticks cost.
class client_meter {
 public:
  explicit client_meter(const busy_ui_thread& ui) : ui_(ui) {
    const double cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double work = ui_.work_cpu_seconds();
    const long long ticks = ui_.ticks();
    const auto at = clock_type::now();
    spin_until([&] { return clock_type::now() - at >= std::chrono::seconds(2); }, "the idle measurement");
    const double wall = std::chrono::duration<double>(clock_type::now() - at).count();
    const double idle = std::max(0.0, cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu - (ui_.work_cpu_seconds() - work));
    idle_rate = idle / wall;
    tick_cost = idle / static_cast<double>(std::max(1LL, ui_.ticks() - ticks));
  }
  void start() {
    memory_.start();
    cpu_ = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    work_ = ui_.work_cpu_seconds();
    ticks_ = ui_.ticks();
    at_ = clock_type::now();
  }
  // Stops the clock at `end`, when the outcome was seen.
  void stop(clock_type::time_point end) {
    seconds = std::chrono::duration<double>(end - at_).count();
    cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_ - (ui_.work_cpu_seconds() - work_) -
          tick_cost * static_cast<double>(ui_.ticks() - ticks_);
    memory_mib = memory_.above_start_mib();
  }
  clock_type::time_point started() const { return at_; }

  // CPU seconds per second, and per tick, that the busy UI thread costs
  // beyond its work when nothing else runs.
  double idle_rate = 0;
  double tick_cost = 0;
  double seconds = 0;
  double cpu = 0;
  double memory_mib = 0;

 private:
  const busy_ui_thread& ui_;
  peak_memory memory_;
  double cpu_ = 0;
  double work_ = 0;
  long long ticks_ = 0;
  clock_type::time_point at_;
};

// Processes that do nothing but spin, four per core, started for both sides
// of a comparison on a loaded machine and stopped (by their ids) when this
// goes. A smoke run starts one: it only shows that the loaded rounds run.
class busy_processes {
 public:
  explicit busy_processes(int per_core = 4) {
    const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    const long count = ::bench::smoke() ? 1 : cores * per_core;
    for (long i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        // Gone with the bench, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() == 1) ::_exit(0);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  busy_processes(const busy_processes&) = delete;
  busy_processes& operator=(const busy_processes&) = delete;
  ~busy_processes() {
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  std::size_t count() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

// Runs the rounds, each side first every other round, so that neither
// always meets a colder or a busier machine, and prints the figures both
// benchmarks give under `name`: throughputs, the ratio, CPU per GiB and the
// client's peak resident memory above its start.
inline void compare_with_curl(const std::string& name, long long size, const client_meter& meter,
                              const std::function<void()>& client_round, const std::function<curl_round()>& curl) {
  std::vector<double> client_seconds, client_cpu, curl_seconds, curl_cpu, ratios;
  double memory = 0;
  for (int i = 0; i < rounds(); ++i) {
    double client_time = 0, curl_time = 0;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (i % 2 == 0)) {
        const curl_round round = curl();
        curl_time = round.seconds;
        curl_seconds.push_back(round.seconds);
        curl_cpu.push_back(round.cpu_seconds);
      } else {
        client_round();
        client_time = meter.seconds;
        client_seconds.push_back(meter.seconds);
        client_cpu.push_back(meter.cpu);
        memory = std::max(memory, meter.memory_mib);
      }
    }
    ratios.push_back(curl_time / client_time);
  }
  const double size_mib = static_cast<double>(size) / mib;
  const double size_gib = static_cast<double>(size) / gib;
  figure(name + "_client_throughput", size_mib / median(client_seconds), "MiB/s");
  figure(name + "_curl_throughput", size_mib / median(curl_seconds), "MiB/s");
  // The median of each round's own ratio: both sides of a round met the same
  // machine. Above 1 the client is the faster.
  figure(name + "_ratio_client_to_curl", median(ratios), "ratio");
  figure(name + "_client_cpu_per_gib", median(client_cpu) / size_gib, "s/GiB");
  figure(name + "_curl_cpu_per_gib", median(curl_cpu) / size_gib, "s/GiB");
  figure(name + "_client_peak_resident_above_start", memory, "MiB");
  figure(name + "_busy_ui_idle_cpu", meter.idle_rate, "s/s");
  figure(name + "_busy_ui_tick_cost", meter.tick_cost * 1e6, "us");
  figure(name + "_load_average", load_average(), "processes");
}

inline std::string upper_extension_name(const std::string& md5, const std::string& name) {
  std::string extension = name.substr(name.rfind('.') + 1);
  for (char& c : extension)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return md5 + "." + extension;
}

// What both benchmarks start from: a scratch folder, the application, the
// busy UI thread, the signed-in model with its data folder in the scratch
// folder, and a local file of the object's size with its MD5 and the path
// its cached copy has.
struct bench_scene {
  bench_scene(const char* what, int& argc, char** argv)
      : scratch(what),
        application(argc, argv),
        data(scratch.path() + "/data"),
        client(data),
        source(scratch.path() + "/object.bin"),
        md5(write_object_file(source, size)),
        cached(data + "/cache/content/" + upper_extension_name(md5, name)) {}

  const long long size = object_size();
  const std::string name = "bench-object.bin";
  scratch_folder scratch;
  QCoreApplication application;
  busy_ui_thread ui;
  const std::string data;
  signed_in_model client;
  const std::string source;
  const std::string md5;
  const std::string cached;
};

}  // namespace ov::bench
