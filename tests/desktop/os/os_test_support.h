#pragma once

// Shared by the OS layer's tests: a scratch folder per test, waiting for
// results that arrive on the I/O thread, and running this test program again
// as a child process in a given role.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include "desktop/os/qt_os_io.h"
#include "desktop/support/run_events.h"
#include "model/os/os_io.h"
#include "model/os/results.h"

extern char** environ;

namespace ov::test {

namespace fs = std::filesystem;

// $KELVO_TEST_TMP/os/<suite>/<test>, empty at the start of the test.
inline std::string scratch_dir() {
  const char* root = std::getenv("KELVO_TEST_TMP");
  fs::path base = root && *root ? fs::path(root) : fs::temp_directory_path() / "kelvo-test";
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = base / "os" / info->test_suite_name() / info->name();
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

inline std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put_file(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline unsigned mode_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

constexpr std::chrono::seconds result_limit{30};

// The value a result delivers, or T{} (and a test failure) when none came.
template <class T>
T await(std::future<T> future) {
  if (future.wait_for(result_limit) != std::future_status::ready) {
    ADD_FAILURE() << "no result within " << result_limit.count() << " s";
    return T{};
  }
  return future.get();
}

// Blocking forms of the OsIo operations, for tests that only look at outcomes.
class sync_io {
 public:
  explicit sync_io(OsIo& io) : io_(io) {}

  std::vector<std::uint8_t> read_file(const std::string& path) {
    auto [result, future] = binary();
    io_.read_file(path, result);
    return await(std::move(future));
  }
  std::vector<std::uint8_t> read_protected_file(const std::string& path) {
    auto [result, future] = binary();
    io_.read_protected_file(path, result);
    return await(std::move(future));
  }
  bool write_file(const std::string& path, std::vector<std::uint8_t> bytes) {
    auto [result, future] = boolean();
    io_.write_file(path, std::move(bytes), result);
    return await(std::move(future));
  }
  bool write_protected_file(const std::string& path, std::vector<std::uint8_t> bytes) {
    auto [result, future] = boolean();
    io_.write_protected_file(path, std::move(bytes), result);
    return await(std::move(future));
  }
  bool write_credential(const std::string& key, const std::string& value) {
    auto [result, future] = boolean();
    io_.write_credential(key, value, result);
    return await(std::move(future));
  }
  bool clear_credential(const std::string& key) {
    auto [result, future] = boolean();
    io_.clear_credential(key, result);
    return await(std::move(future));
  }
  std::string read_credential(const std::string& key) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    io_.read_credential(key, std::make_shared<lambda_string_result>(
                                 [promise](std::string value) { promise->set_value(std::move(value)); }));
    return await(std::move(future));
  }
  unsigned long long file_size(const std::string& path) {
    auto promise = std::make_shared<std::promise<unsigned long long>>();
    auto future = promise->get_future();
    io_.file_size(
        path, std::make_shared<lambda_long_result>([promise](unsigned long long size) { promise->set_value(size); }));
    return await(std::move(future));
  }
  bool copy_file(const std::string& source, const std::string& destination) {
    auto [result, future] = boolean();
    io_.copy_file(source, destination, result);
    return await(std::move(future));
  }
  bool make_path(const std::string& path) {
    auto [result, future] = boolean();
    io_.make_path(path, result);
    return await(std::move(future));
  }
  bool rename_file(const std::string& old_path, const std::string& new_path) {
    auto [result, future] = boolean();
    io_.rename_file(old_path, new_path, result);
    return await(std::move(future));
  }
  std::vector<std::string> expand_local_paths(std::vector<std::string> paths) {
    auto promise = std::make_shared<std::promise<std::vector<std::string>>>();
    auto future = promise->get_future();
    io_.expand_local_paths(std::move(paths),
                           std::make_shared<lambda_strings_result>(
                               [promise](const std::vector<std::string>& values) { promise->set_value(values); }));
    return await(std::move(future));
  }
  // The name each one was saved under, empty for those not saved.
  std::vector<std::string> copy_files_into(const std::string& directory, std::vector<std::string> names,
                                           std::vector<std::string> sources) {
    auto promise = std::make_shared<std::promise<std::vector<std::string>>>();
    auto future = promise->get_future();
    io_.copy_files_into(directory, std::move(names), std::move(sources),
                        std::make_shared<lambda_strings_result>(
                            [promise](const std::vector<std::string>& values) { promise->set_value(values); }));
    return await(std::move(future));
  }
  bool copy_verified_file(const std::string& source, const std::string& destination, unsigned long long size,
                          const std::string& etag) {
    auto [result, future] = boolean();
    io_.copy_verified_file(source, destination, size, etag, result);
    return await(std::move(future));
  }
  bool clear_local_data(const std::string& user) {
    auto [result, future] = boolean();
    io_.clear_local_data(user, result);
    return await(std::move(future));
  }

 private:
  static std::pair<std::shared_ptr<BoolResult>, std::future<bool>> boolean() {
    auto promise = std::make_shared<std::promise<bool>>();
    auto future = promise->get_future();
    return {make_bool_result([promise](bool value) { promise->set_value(value); }), std::move(future)};
  }
  static std::pair<std::shared_ptr<BinaryResult>, std::future<std::vector<std::uint8_t>>> binary() {
    auto promise = std::make_shared<std::promise<std::vector<std::uint8_t>>>();
    auto future = promise->get_future();
    return {make_binary_result([promise](std::vector<std::uint8_t> bytes) { promise->set_value(std::move(bytes)); }),
            std::move(future)};
  }

  OsIo& io_;
};

// A fresh scratch folder and the desktop OS layer with its data folder in
// it, with the blocking forms of its operations.
class qt_io_test : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch_dir();
    data = dir + "/data";
    io = std::make_unique<qt_os_io>(qApp, data);
    sync = std::make_unique<sync_io>(*io);
  }

  std::string dir;
  std::string data;
  std::unique_ptr<qt_os_io> io;
  std::unique_ptr<sync_io> sync;
};

// The role a child process plays, empty in the test program run by ctest.
inline std::string child_role() {
  const char* role = std::getenv("KELVO_OS_TEST_ROLE");
  return role ? role : "";
}

struct child_process {
  pid_t pid = -1;
  int output = -1;  // read end of the child's standard output
  int errors = -1;  // read end of the child's standard error
};

// Starts a program with the given arguments (the first names it) and this
// process's environment, in which the extra entries ("NAME=value") replace
// any of the same name.
inline child_process spawn_program(const std::vector<std::string>& args,
                                   const std::vector<std::string>& extra_env = {}) {
  std::vector<std::string> env;
  auto overridden = [&extra_env](const std::string& entry) {
    for (const std::string& extra : extra_env) {
      if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) return true;
    }
    return false;
  };
  for (char** e = environ; *e; ++e) {
    if (!overridden(*e)) env.emplace_back(*e);
  }
  env.insert(env.end(), extra_env.begin(), extra_env.end());

  std::vector<std::string> argv_text = args;
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  child_process child;
  if (posix_spawn(&child.pid, argv_text[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  child.output = out[0];
  child.errors = err[0];
  return child;
}

// Starts this test program again with only the named test, in the given role
// and with the extra environment entries ("NAME=value", replacing any that the
// parent has).
inline child_process spawn_self(const std::string& test, const std::string& role,
                                const std::vector<std::string>& extra_env = {}) {
  std::vector<std::string> env = extra_env;
  env.push_back("KELVO_OS_TEST_ROLE=" + role);
  return spawn_program({fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + test}, env);
}

struct child_outcome {
  bool timed_out = false;
  int exit_code = -1;
  std::string output;
  std::string errors;
};

// Waits for a child to end and collects what it wrote. With a limit, a
// child still running when it passes is killed and counts as timed out.
inline child_outcome finish(child_process child, std::chrono::milliseconds limit = std::chrono::milliseconds(-1)) {
  child_outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Both pipes are drained together, so that neither fills up while the
  // other is waited for.
  pollfd fds[2] = {{child.output, POLLIN, 0}, {child.errors, POLLIN, 0}};
  std::string* texts[2] = {&outcome.output, &outcome.errors};
  int open_pipes = 2;
  while (open_pipes > 0) {
    int wait_ms = -1;
    if (limit.count() >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        outcome.timed_out = true;
        ::kill(child.pid, SIGKILL);
        limit = std::chrono::milliseconds(-1);
        continue;
      }
      wait_ms = static_cast<int>(left.count());
    }
    const int ready = ::poll(fds, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      } else {
        texts[i]->append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace ov::test
