// What is left of the password in memory once the account has signed out.
// The client runs in a process of its own, which gets the passwords through
// a pipe and has never held them otherwise: it signs in, changes the
// password, renews its token with the new one after the token's end,
// downloads and uploads, signs out, and then reads its own memory
// (/proc/self/maps, /proc/self/mem) for any copy. The test's own process
// made the account and checks the store.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "token_life_e2e_support.h"

namespace ov::test {
namespace {

constexpr std::uint8_t mask = 0x5A;

// A text kept with every byte turned, so that it is no copy of what it
// stands for.
struct masked {
  std::string bytes;
  std::string label;
  bool at(const char* memory, std::size_t size) const {
    if (size < bytes.size() || bytes.empty()) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (static_cast<std::uint8_t>(memory[i]) != (static_cast<std::uint8_t>(bytes[i]) ^ mask)) return false;
    }
    return true;
  }
};

masked masked_copy(const std::string& text, std::size_t from, std::string label) {
  masked out{{}, std::move(label)};
  for (std::size_t i = from; i < text.size(); ++i) out.bytes += static_cast<char>(static_cast<std::uint8_t>(text[i]) ^ mask);
  return out;
}

// What lies around a copy, for telling whose it is: printable bytes as
// they are, others as dots.
// Letters and digits in runs of 12 or more show as '#': the report must
// hold no piece of a password itself.
std::string printable(const char* buffer, ssize_t size, std::size_t from, std::size_t to) {
  std::string out;
  const std::size_t end = std::min(to, static_cast<std::size_t>(size));
  for (std::size_t i = from; i < end;) {
    std::size_t run = i;
    while (run < end && std::isalnum(static_cast<unsigned char>(buffer[run]))) ++run;
    if (run - i >= 12) {
      out.append(run - i, '#');
      i = run;
      continue;
    }
    if (run > i) {
      out.append(buffer + i, run - i);
      i = run;
      continue;
    }
    out += buffer[i] >= 0x20 && buffer[i] < 0x7f && buffer[i] != '"' ? buffer[i] : '.';
    ++i;
  }
  return out;
}

// Every place of this process's readable memory that holds one of the
// texts, as "<label> at <address> in <mapping>". Pages never touched (most
// of a sanitizer's shadow, reserved by the terabyte) are passed over.
std::vector<std::string> copies_in_memory(const std::vector<masked>& texts) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::size_t chunk = 1 << 20;
  // Outside the heap, and passed over: it holds what it last read.
  void* scratch = ::mmap(nullptr, chunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (scratch == MAP_FAILED) return {"(no memory to read into)"};
  const auto scratch_at = reinterpret_cast<std::uintptr_t>(scratch);
  char* buffer = static_cast<char*>(scratch);
  std::vector<unsigned char> resident(chunk / page);
  std::vector<std::string> found;
  std::ifstream maps("/proc/self/maps");
  const int memory = ::open("/proc/self/mem", O_RDONLY);
  std::string line;
  while (memory >= 0 && std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields, path);
    path.erase(0, path.find_first_not_of(' '));
    if (perms.empty() || perms[0] != 'r' || path == "[vvar]" || path == "[vsyscall]") continue;
    const std::uintptr_t begin = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    const std::uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    if (begin == scratch_at) continue;
    // Page by page, whole resident runs read at once; a copy across two
    // runs is read in neither, which the pages of one allocation are not.
    for (std::uintptr_t at = begin; at < end; at += chunk) {
      const std::size_t span = std::min<std::uintptr_t>(chunk, end - at);
      if (::mincore(reinterpret_cast<void*>(at), span, resident.data()) != 0) continue;
      for (std::size_t first = 0; first < span / page;) {
        if ((resident[first] & 1) == 0) {
          ++first;
          continue;
        }
        std::size_t last = first;
        while (last < span / page && (resident[last] & 1) != 0) ++last;
        const std::uintptr_t from = at + first * page;
        const ssize_t got = ::pread(memory, buffer, (last - first) * page, static_cast<off_t>(from));
        for (std::size_t i = 0; got > 0 && i < static_cast<std::size_t>(got); ++i) {
          for (const auto& t : texts) {
            if (!t.at(buffer + i, static_cast<std::size_t>(got) - i)) continue;
            // A copy right after `password":"` lies in a JSON request body.
            const std::string before = printable(buffer, got, i >= 64 ? i - 64 : 0, i);
            const bool body = before.size() >= 11 && before.compare(before.size() - 11, 11, "password.:.") == 0;
            std::ostringstream place;
            place << (body ? "(body) " : "(bare) ") << t.label << " at 0x" << std::hex << (from + i) << " in "
                  << (path.empty() ? "[anonymous]" : path) << " (" << perms << "), between \""
                  << printable(buffer, got, i >= 64 ? i - 64 : 0, i) << "\" and \""
                  << printable(buffer, got, i + t.bytes.size(), i + t.bytes.size() + 64) << "\"";
            found.push_back(place.str());
          }
        }
        first = last;
      }
    }
  }
  if (memory >= 0) ::close(memory);
  ::munmap(scratch, chunk);
  return found;
}

// Letters and digits only: the JSON bodies hold it as it is.
std::string distinctive_password() {
  static constexpr char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::random_device seed;
  std::mt19937_64 random(seed());
  std::string out = "Pw";
  while (out.size() < 48) out += letters[random() % (sizeof letters - 1)];
  return out;
}

// The child's part: run only when the parent starts it, with the account's
// e-mail in KELVO_PROBE_EMAIL and the two passwords on standard input.
TEST(PasswordMemoryProbe, DISABLED_SignsInChangesSignsOutAndReadsItsMemory) {
  const char* email_env = std::getenv("KELVO_PROBE_EMAIL");
  ASSERT_NE(email_env, nullptr);
  const std::string email = email_env;
  // Read straight into strings of their final size: nothing is grown.
  std::string first(48, '\0'), second(48 + 8, '\0');
  ASSERT_EQ(::read(0, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  ASSERT_EQ(::read(0, second.data(), second.size()), static_cast<ssize_t>(second.size()));
  std::vector<masked> texts{masked_copy(first, 0, "the password"), masked_copy(first, 16, "the password's tail"),
                            masked_copy(second, 0, "the new password"),
                            masked_copy(second, 16, "the new password's tail")};

  local_service service;
  const bool remember = std::getenv("KELVO_PROBE_REMEMBER") != nullptr;
  {
    desktop_model app(service, fresh_data_dir());
    auto signed_in = std::make_shared<std::promise<std::string>>();
    auto root = std::make_shared<root_listener>();
    model* m = app.subject.get();
    app.subject->post_sign_in(email, std::move(first), remember, [signed_in, root, m](std::string error) {
      if (error.empty()) m->list_folder(0, root, [](auto...) {});
      signed_in->set_value(std::move(error));
    });
    auto answer = signed_in->get_future();
    ASSERT_EQ(spin_for(answer, long_wait).value_or("(none)"), "");
    ASSERT_TRUE(spin_until([&] { return root->listings() > 0; }, long_wait));
    ASSERT_TRUE(app.settle());

    // The current password is the one signed in with; the child has no
    // other copy of it to hand over.
    std::string current(texts[0].bytes);
    for (char& c : current) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ mask);
    auto changed = std::make_shared<std::promise<http_status>>();
    app.subject->post_change_password(std::move(current), std::move(second),
                                      [changed](http_status s) { changed->set_value(s); });
    auto change = changed->get_future();
    ASSERT_EQ(spin_for(change, long_wait), http_status::success);

    // Until the store refuses the token: then a download renews it, with
    // the new password.
    const std::string token = app.on_model([](model& m) { return m.storage_session->authorised().token(); });
    const std::string container = app.on_model([](model& m) { return m.storage_session->container_url(); });
    for (int i = 0; i < 240 && http_client::send("HEAD", container, {{"X-Auth-Token", token}}).status != 401; ++i) {
      spin_until([] { return false; }, std::chrono::seconds(1));
    }
    const std::int32_t file = file_id(app, "probe.txt");
    app.subject->post_download_selection({}, {file}, [](action_report) {});
    ASSERT_TRUE(spin_until([&] { return state_of(app, file) == FileState::cached; }, long_wait));
    const std::string dir = app.data_dir() + "-local";
    write_local(dir + "/sent.txt", "sent with the renewed token\n");
    app.on_model([&](model& m) {
      m.upload_files(0, {"sent.txt"}, {dir + "/sent.txt"}, {});
      return true;
    });
    ASSERT_TRUE(spin_until(
        [&] {
          const auto files = app.files();
          return files.count("sent.txt") && files.at("sent.txt").state == FileState::cached;
        },
        long_wait));
    ASSERT_TRUE(app.settle());
    ASSERT_TRUE(app.sign_out());
    ASSERT_TRUE(app.settle());
    // Qt's network stack lets go of finished replies from its event loop.
    spin_until([] { return false; }, std::chrono::seconds(1));
    for (const auto& place : copies_in_memory(texts)) std::cout << "left while running: " << place << "\n";
  }
  for (const auto& place : copies_in_memory(texts)) std::cout << "left after shutdown: " << place << "\n";
  std::cout << "probe done\n";
}

// Runs the probe in a process of its own and reads what it found.
std::string run_probe(const std::string& email, const std::string& password, const std::string& changed,
                      bool remember, int& exit_status) {
  int to_child[2], from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return "(no pipes)";
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::close(to_child[1]);
    ::close(from_child[0]);
    ::setenv("KELVO_PROBE_EMAIL", email.c_str(), 1);
    if (remember) ::setenv("KELVO_PROBE_REMEMBER", "1", 1);
    ::execl("/proc/self/exe", "password_probe", "--gtest_also_run_disabled_tests",
            "--gtest_filter=PasswordMemoryProbe.*", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  const std::string both = password + changed;
  const bool written = ::write(to_child[1], both.data(), both.size()) == static_cast<ssize_t>(both.size());
  ::close(to_child[1]);
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(from_child[0], buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(from_child[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  exit_status = written && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& start) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(start, 0) == 0) out.push_back(line);
  }
  return out;
}

class PasswordMemoryE2e : public TokenLifeE2e, public ::testing::WithParamInterface<bool> {};

TEST_P(PasswordMemoryE2e, NoCopyOfThePasswordIsLeftAfterSignOut) {
  stopwatch time;
  const bool remember = GetParam();
  const std::string password = distinctive_password();
  const std::string changed = password.substr(0, 40) + distinctive_password().substr(0, 16);
  user = service.create_user("probe-" + distinctive_password().substr(2, 10) + "@example.com", password);
  container_url = user.storage_url + "/" + http_client::encode(user.container);
  put("probe.txt", "read back after the renewal\n");

  int exit_status = 0;
  const std::string out = run_probe(user.email, password, changed, remember, exit_status);
  ASSERT_EQ(exit_status, 0) << out;
  ASSERT_NE(out.find("probe done"), std::string::npos) << out;
  std::cerr << (remember ? "remembered" : "not remembered") << ":\n" << out;
  // Every body that holds a password is the product's own and wiped
  // (plat.h); Qt's network stack copies each such body once more to hand it
  // to its HTTP thread, and frees that copy unwiped. So at most one copy of
  // each of the six places a password had in the four bodies sent (the
  // account's sign-in, the first token request, the change with the current
  // password and the new one twice, the renewal).
  const auto bodies = lines_starting(out, "left after shutdown: (body) the password at").size() +
                      lines_starting(out, "left after shutdown: (body) the new password at").size();
  EXPECT_LE(bodies, 6u) << out;
  // No whole password is left outside them. The tails are reported too:
  // they find freed blocks whose first bytes the allocator took back
  // (with "Remember Me", what the credential store's library copied).
  const auto bare = lines_starting(out, "left after shutdown: (bare) the password at").size() +
                    lines_starting(out, "left after shutdown: (bare) the new password at").size();
  EXPECT_EQ(bare, 0u) << out;

  // The store holds what the child sent with the renewed token, and the
  // identity service takes only the new password.
  user.password = changed;
  EXPECT_EQ(content_of("sent.txt"), "sent with the renewed token\n");
  EXPECT_TRUE(token_in(service.identity_sign_in(user.email, password).body).empty());
}

INSTANTIATE_TEST_SUITE_P(Remember, PasswordMemoryE2e, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Remembered" : "NotRemembered");
                         });

}  // namespace
}  // namespace ov::test
