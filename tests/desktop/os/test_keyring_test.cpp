// The private keyring that the desktop tests use, started the way ctest
// starts it: from a build tree deep enough that a socket beside its state
// could not be bound, and with a bus that cannot come up at all.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "desktop/os/qt_os_io.h"
#include "os_test_support.h"

namespace ov {
namespace {

std::string script() {
  const char* source = std::getenv("KELVO_SOURCE_DIR");
  return std::string(source ? source : ".") + "/scripts/test-keyring";
}

test::child_outcome keyring(const std::string& action, const std::string& dir,
                            const std::vector<std::string>& env = {}) {
  return test::finish(test::spawn_program({"/bin/bash", script(), action, dir}, env), std::chrono::minutes(4));
}

std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Child role: the credential store over the bus the parent started.
TEST(TestKeyringChild, StoresAndReadsACredential) {
  if (test::child_role() != "keyring-client") GTEST_SKIP() << "runs only as the child of TestKeyring";
  qt_os_io io(qApp, test::scratch_dir() + "/data");
  test::sync_io sync(io);
  EXPECT_TRUE(sync.write_credential("deep@kelvo.test", "from a deep tree"));
  EXPECT_EQ(sync.read_credential("deep@kelvo.test"), "from a deep tree");
}

TEST(TestKeyring, StartsFromADeepBuildTreeAndServesTheCredentialStore) {
  std::string dir = test::scratch_dir() + "/";
  // Past the length of a path dbus-daemon can still bind a socket under.
  dir += std::string(std::max<std::size_t>(8, 110 > dir.size() ? 110 - dir.size() : 8), 'd');
  ASSERT_GT(dir.size(), 100u);
  const auto started = keyring("start", dir);
  ASSERT_FALSE(started.timed_out) << started.output << started.errors;
  ASSERT_EQ(started.exit_code, 0) << started.output << started.errors;

  const std::string address = first_line(dir + "/bus-address");
  ASSERT_EQ(address.rfind("unix:path=/tmp/kelvo-keyring.", 0), 0u) << address;
  EXPECT_LT(address.size() - 10, 100u);
  const std::string runtime = first_line(dir + "/runtime");
  struct stat st {};
  ASSERT_EQ(::lstat(runtime.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "a private directory";

  auto client = test::spawn_self("TestKeyringChild.StoresAndReadsACredential", "keyring-client",
                                 {"DBUS_SESSION_BUS_ADDRESS=" + address});
  // A few seconds on a quiet machine; a loaded one took over a minute to
  // start and end this program under the sanitizers.
  const auto used = test::finish(client, std::chrono::minutes(4));
  EXPECT_EQ(used.exit_code, 0) << used.output << used.errors;
  EXPECT_NE(used.output.find("[       OK ] TestKeyringChild.StoresAndReadsACredential"), std::string::npos)
      << used.output;

  const auto stopped = keyring("stop", dir);
  EXPECT_EQ(stopped.exit_code, 0) << stopped.errors;
  EXPECT_FALSE(test::fs::exists(runtime)) << "stop removes the bus's directory";
  EXPECT_FALSE(test::fs::exists(dir + "/bus-address"));
}

// A bus that cannot start is reported at once, not waited for.
TEST(TestKeyring, FailsAsSoonAsTheBusExits) {
  const std::string dir = test::scratch_dir();
  const std::string fake_bin = dir + "/bin";
  test::put_file(fake_bin + "/dbus-daemon",
                 "#!/bin/sh\necho 'Failed to start message bus: no bus today' >&2\nexit 1\n");
  ASSERT_EQ(::chmod((fake_bin + "/dbus-daemon").c_str(), 0755), 0);
  const char* path = std::getenv("PATH");
  const auto started = keyring("start", dir + "/state", {"PATH=" + fake_bin + ":" + (path ? path : "/usr/bin:/bin")});
  EXPECT_FALSE(started.timed_out);
  EXPECT_EQ(started.exit_code, 1);
  EXPECT_NE(started.errors.find("dbus-daemon exited"), std::string::npos) << started.errors;
  EXPECT_NE(started.errors.find("no bus today"), std::string::npos) << started.errors;
  EXPECT_FALSE(test::fs::exists(dir + "/state/bus-address"));
}

}  // namespace
}  // namespace ov
