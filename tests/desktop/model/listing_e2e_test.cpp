// The full listing after sign-in against the real object store: every name
// the store holds reaches the catalogue with its size and hash, however it is
// spelt and however many pages the store needs for it.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model_e2e_support.h"

extern char** environ;

namespace ov::test {
namespace {

// Runs scripts/local-service with the arguments; true when it exits 0.
bool run_local_service_script(const std::vector<std::string>& args) {
  // The build may name this file relative to the build folder, so the
  // source folder comes from the test's environment.
  const char* source = std::getenv("KELVO_SOURCE_DIR");
  const fs::path script = fs::path(source ? source : ".") / "scripts/local-service";
  std::vector<std::string> all{script.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A second local service whose listings stop after a few names, so that
// paging shows with a handful of objects. Started once for this program and
// stopped at its end.
class paged_service_environment final : public ::testing::Environment {
 public:
  static constexpr int listing_limit = 4;

  static std::string root() {
    const char* tmp = std::getenv("KELVO_TEST_TMP");
    return (fs::path(tmp && *tmp ? tmp : "/tmp") / "paged-local-service").string();
  }

  void SetUp() override {
    started_ = run_local_service_script({"start", "--root", root(), "--listing-limit", std::to_string(listing_limit)});
  }
  void TearDown() override {
    if (started_) run_local_service_script({"stop", "--root", root()});
  }
  static bool started() { return started_; }

 private:
  static inline bool started_ = false;
};

const auto* const paged_environment = ::testing::AddGlobalTestEnvironment(new paged_service_environment);

// Signs in with a root listener and waits until the merged listing is in.
std::map<std::string, listed_file> sign_in_and_list(desktop_model& app, const local_service::user& user) {
  auto listener = std::make_shared<root_listener>();
  EXPECT_EQ(app.sign_in(user.email, user.password, true, listener), "");
  EXPECT_TRUE(spin_until([&] { return listener->listings() > 0; }, std::chrono::seconds(300)));
  EXPECT_TRUE(app.settle());
  return app.files();
}

// Every expected file listed remote with its size and hash, and no other.
void expect_exactly(const std::map<std::string, listed_file>& files, const std::map<std::string, listed_file>& expected) {
  for (const auto& [name, want] : expected) {
    auto found = files.find(name);
    ASSERT_NE(found, files.end()) << "missing: " << name;
    EXPECT_EQ(found->second.size, want.size) << name;
    EXPECT_EQ(found->second.hash, want.hash) << name;
    EXPECT_EQ(found->second.state, FileState::remote) << name;
  }
  EXPECT_EQ(files.size(), expected.size()) << "a name that the store does not hold";
}

TEST(ListingE2e, NamesOfEveryKindArriveWithTheirSizesAndHashes) {
  local_service service;
  auto user = service.create_user();
  storage_client storage(service, user);
  const std::vector<std::string> names = {"with space.txt",
                                          "a#b.txt",
                                          "what?.txt",
                                          "50%.txt",
                                          "a+b.txt",
                                          "caf\xc3\xa9.txt",
                                          "quote\"d.txt",
                                          "back\\slash.txt",
                                          "  leading.txt",
                                          "trailing .txt",
                                          "folder one/inner #1.txt",
                                          "folder one/deeper/x&y=z.txt",
                                          "\xe6\x97\xa5\xe6\x9c\xac/\xe8\xaa\x9e.txt"};
  std::map<std::string, listed_file> expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string content(i * 7 + 1, static_cast<char>('a' + i));
    expected[names[i]] = {content.size(), storage.put(names[i], content), FileState::remote};
  }

  desktop_model app(service, fresh_data_dir());
  expect_exactly(sign_in_and_list(app, user), expected);
  EXPECT_TRUE(spin_until([&] { return fs::exists(app.data_dir() + "/" + user.email + ".bin"); }));
}

// Names may hold line breaks, carriage returns and other control
// characters, also inside a folder: each object appears once under its true
// name, and no name appears that the store does not hold.
TEST(ListingE2e, NamesWithLineBreaksAppearOnceUnderTheirTrueNames) {
  local_service service;
  auto user = service.create_user();
  storage_client storage(service, user);
  const std::vector<std::string> names = {"line1\nkeep.txt", "cr\rname.txt", "bell\x07 and tab\t.txt",
                                          "folder/inner\nname.txt", "folder/plain.txt", "end\n"};
  std::map<std::string, listed_file> expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string content(i + 3, static_cast<char>('k' + i));
    expected[names[i]] = {content.size(), storage.put(names[i], content), FileState::remote};
  }
  // The store holds each under its own name, and nothing else.
  const std::string token = storage_token(service, user);
  const std::string container = user.storage_url + "/" + http_client::encode(user.container);
  for (const auto& name : names) {
    EXPECT_EQ(http_client::send("HEAD", container + "/" + http_client::encode(name), {{"X-Auth-Token", token}}).status,
              200);
  }
  const auto head = http_client::send("HEAD", container, {{"X-Auth-Token", token}});
  ASSERT_EQ(head.header("X-Container-Object-Count"), std::to_string(names.size()));

  desktop_model app(service, fresh_data_dir());
  expect_exactly(sign_in_and_list(app, user), expected);
}

TEST(ListingE2e, PagesOfAShortListingLimitAreAllFetched) {
  ASSERT_TRUE(paged_service_environment::started()) << "the second local service did not start";
  local_service service(paged_service_environment::root());
  ASSERT_EQ(service.value("KELVO_LISTING_LIMIT"), std::to_string(paged_service_environment::listing_limit));
  auto user = service.create_user();
  storage_client storage(service, user);
  std::map<std::string, listed_file> expected;
  // Several pages, names that need encoding as page markers, folders across
  // page ends, and a last page exactly full.
  for (int i = 0; i < 3 * paged_service_environment::listing_limit; ++i) {
    const std::string name = (i % 3 == 0 ? "d #" + std::to_string(i % 2) + "/" : "") + "f?" + std::to_string(i) +
                             (i % 2 ? " \xc3\xa9" : "") + ".txt";
    const std::string content(static_cast<std::size_t>(i + 1), 'x');
    expected[name] = {content.size(), storage.put(name, content), FileState::remote};
  }

  desktop_model app(service, fresh_data_dir());
  auto files = sign_in_and_list(app, user);
  EXPECT_EQ(files.size(), expected.size());
  for (const auto& [name, want] : expected) {
    auto found = files.find(name);
    ASSERT_NE(found, files.end()) << "missing: " << name;
    EXPECT_EQ(found->second.size, want.size) << name;
    EXPECT_EQ(found->second.hash, want.hash) << name;
  }
}

TEST(ListingE2e, MoreObjectsThanOnePageOfTheDefaultLimit) {
  local_service service;
  auto user = service.create_user();
  storage_client storage(service, user);
  constexpr int count = 10050;
  std::vector<std::pair<std::string, std::string>> objects;
  for (int i = 0; i < count; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "bulk/%02d/object %05d.txt", i % 7, i);
    objects.emplace_back(name, std::string(static_cast<std::size_t>(i % 5 + 1), 'b'));
  }
  storage.put_many(objects);

  desktop_model app(service, fresh_data_dir());
  auto files = sign_in_and_list(app, user);
  ASSERT_EQ(files.size(), static_cast<std::size_t>(count));
  int sized = 0;
  for (const auto& [name, content] : objects) {
    auto found = files.find(name);
    if (found != files.end() && found->second.size == content.size() && found->second.hash != std::string(32, '0')) {
      ++sized;
    }
  }
  EXPECT_EQ(sized, count) << "every object merged with its size and hash";
}

}  // namespace
}  // namespace ov::test
