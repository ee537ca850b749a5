#pragma once

// What the benchmarks that measure the client against curl on the local
// service share: their settings, running one curl process on a
// configuration handed over its standard input, the figures both sides are
// reduced to, and a main that reports a failure.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// The root of the local service scripts/local-service started: the first
// argument, else $KELVO_LOCAL_SERVICE.
inline std::string local_service_root(int argc, char** argv) {
  std::string root;
  if (argc > 1)
    root = argv[1];
  else if (const char* from_environment = std::getenv("KELVO_LOCAL_SERVICE"))
    root = from_environment;
  if (root.empty())
    throw std::runtime_error("no local service: give its root or set KELVO_LOCAL_SERVICE (scripts/bench does)");
  return root;
}

// $KELVO_BENCH_SMOKE=1: every benchmark runs once at its smallest size, so
// that CI sees each one still runs to its end; the figures then mean nothing.
inline bool smoke() {
  const char* text = std::getenv("KELVO_BENCH_SMOKE");
  return text && std::strcmp(text, "1") == 0;
}

// The size a benchmark measures at: `full`, or `smallest` in a smoke run.
template <class T>
T sized(T full, T smallest) {
  return smoke() ? smallest : full;
}

// $KELVO_BENCH_ROUNDS, else the default; one round in a smoke run.
inline int rounds(int default_rounds) {
  if (smoke()) return 1;
  const char* text = std::getenv("KELVO_BENCH_ROUNDS");
  return text ? std::max(1, std::atoi(text)) : default_rounds;
}

// Where scratch files go: $KELVO_BENCH_TMP, else the system's temporary folder.
inline std::string scratch_base() {
  if (const char* text = std::getenv("KELVO_BENCH_TMP"); text && *text) {
    std::filesystem::create_directories(text);
    return text;
  }
  return std::filesystem::temp_directory_path().string();
}

// Runs the benchmark; a failure is named on standard error and exits 1.
inline int run_main(const char* name, const std::function<int()>& run) {
  try {
    return run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", name, error.what());
    return 1;
  }
}

inline double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A string of curl's configuration syntax, so that a token travels on
// curl's standard input and never on a command line others can list.
inline std::string curl_quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n' || c == '\r') throw std::runtime_error("a curl setting with a line break");
    out += c;
  }
  return out + "\"";
}

struct curl_run {
  double seconds = 0;
  double cpu_seconds = 0;
};

// One curl process on the configuration, timed from its start to its exit;
// throws when it cannot run or fails.
inline curl_run run_curl(const std::string& config) {
  const auto fail = [](const std::string& what) { throw std::runtime_error(what); };
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) fail(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], STDIN_FILENO);
  // -q first: a user's ~/.curlrc must not change what is measured.
  std::vector<std::string> arguments = {"curl", "-q", "--silent", "--show-error", "--fail", "--config", "-"};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "curl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[0]);
  if (spawned != 0) {
    ::close(pipe_ends[1]);
    fail(std::string("cannot run curl: ") + std::strerror(spawned));
  }
  for (std::size_t done = 0; done < config.size();) {
    const ssize_t wrote = ::write(pipe_ends[1], config.data() + done, config.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  ::close(pipe_ends[1]);

  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) fail(std::string("waiting for curl: ") + std::strerror(errno));
  }
  curl_run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("curl failed with status " + std::to_string(status));
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return run;
}

}  // namespace bench
