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
  // The source tree as the test environment names it: __FILE__ may be
  // relative to the build directory rather than to where the test runs.
  const char* source = std::getenv("KELVO_SOURCE_DIR");
  const fs::path script = source && *source ? fs::path(source) / "scripts/local-service"
                                            : fs::path(__FILE__).parent_path() / "../../../scripts/local-service";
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
  auto files = sign_in_and_list(app, user);
  for (const auto& [name, want] : expected) {
    auto found = files.find(name);
    ASSERT_NE(found, files.end()) << "missing: " << name;
    EXPECT_EQ(found->second.size, want.size) << name;
    EXPECT_EQ(found->second.hash, want.hash) << name;
    EXPECT_EQ(found->second.state, FileState::remote) << name;
  }
  EXPECT_EQ(files.size(), expected.size());
  EXPECT_TRUE(spin_until([&] { return fs::exists(app.data_dir() + "/" + user.email + ".bin"); }));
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

// Listed in name ranges side by side, with the store paging each range in
// pieces of four: on a first sign-in cut at the top level's folders, on the
// next one at the saved catalogue's names. Either way every object arrives
// once, with its size and hash, whatever lies at or beside a range's end:
// a folder's entry, names that sort just before or after it, names with "/"
// and non-ASCII bytes.
TEST(ListingE2e, RangesOfAFirstAndASavedSignInBringEveryObject) {
  ASSERT_TRUE(paged_service_environment::started()) << "the second local service did not start";
  local_service service(paged_service_environment::root());
  auto user = service.create_user();
  storage_client storage(service, user);

  std::vector<std::pair<std::string, std::string>> bulk;
  for (int f = 0; f < 12; ++f) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "f %02d", f);
    for (int i = 0; i < 85; ++i) {
      char name[48];
      std::snprintf(name, sizeof name, "%s/file %04d.txt", folder, i);
      bulk.emplace_back(name, std::string(static_cast<std::size_t>(1 + (f * 85 + i) % 13), 'r'));
    }
  }
  storage.put_many(bulk);
  std::map<std::string, listed_file> expected;
  const std::vector<std::string> edges = {"a top.txt",
                                          "f 03.txt",
                                          "f 03!",
                                          "f 030",
                                          "f 03/ first.txt",
                                          "f 03/~last.txt",
                                          "f 05/caf\xc3\xa9 #1.txt",
                                          "f 05/deeper/inner?.txt",
                                          "\xe6\x97\xa5\xe6\x9c\xac/\xe8\xaa\x9e.txt"};
  const auto put_edges = [&](const std::vector<std::string>& names, const std::string& tag) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string content = tag + std::string(i + 1, 'e');
      expected[names[i]] = {content.size(), storage.put(names[i], content), FileState::remote};
    }
  };
  put_edges(edges, "first ");
  for (int f = 0; f < 12; f += 3) {
    char marker[16];
    std::snprintf(marker, sizeof marker, "f %02d/", f);
    storage.put(marker, "", "application/pseudo-folder");
  }
  const auto check = [&](const std::map<std::string, listed_file>& files, const char* round) {
    for (const auto& [name, content] : bulk) {
      const auto found = files.find(name);
      ASSERT_NE(found, files.end()) << round << ": missing " << name;
      EXPECT_EQ(found->second.size, content.size()) << round << ": " << name;
      EXPECT_NE(found->second.hash, std::string(32, '0')) << round << ": " << name;
    }
    for (const auto& [name, want] : expected) {
      const auto found = files.find(name);
      ASSERT_NE(found, files.end()) << round << ": missing " << name;
      EXPECT_EQ(found->second.size, want.size) << round << ": " << name;
      EXPECT_EQ(found->second.hash, want.hash) << round << ": " << name;
    }
    EXPECT_EQ(files.size(), bulk.size() + expected.size()) << round;
  };

  const std::string data = fresh_data_dir();
  {
    desktop_model app(service, data);
    check(sign_in_and_list(app, user), "first sign-in");
  }
  // New objects at and beside the saved names, and changed ones.
  put_edges({"f 03/ first.txt", "f 06/file 0000.tx", "f 06/file 0000.txt0", "f 06!", "zz last"}, "second ");
  {
    desktop_model app(service, data);
    check(sign_in_and_list(app, user), "sign-in with a saved catalogue");
  }
}

}  // namespace
}  // namespace ov::test
