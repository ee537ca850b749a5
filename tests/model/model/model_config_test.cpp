/*
 * Builds config payloads byte by byte and checks what the model writes for a name, and which name
 * and password the start-up read gives back. The table test sets the outcomes of the file read and
 * the credential read, posts load_config to the model and waits on a future. The credential is
 * looked up under the name found in the file, so the file comes first, and a payload that fails a
 * check keeps the credential from being read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "model_fixture.h"

namespace ov::test {
namespace {

// Lowest byte first: le64(29) is 29 followed by seven zeros.
std::vector<std::uint8_t> le64(std::uint64_t v) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}

std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The last field counts the whole payload, itself included: 8 + 8 + 5 + 8 = 29 for a five-letter
// name, and 24 for an empty one.
TEST(ConfigFile, PayloadIsFlagLengthNameAndTotal) {
  const std::vector<std::uint8_t> expected = {
      1,   0,   0,   0,   0,   0, 0, 0,  // flag
      5,   0,   0,   0,   0,   0, 0, 0,  // name length
      'a', '@', 'b', '.', 'c',           // name
      29,  0,   0,   0,   0,   0, 0, 0,  // payload length
  };
  EXPECT_EQ(model::config_payload("a@b.c"), expected);
  EXPECT_EQ(model::config_payload(""), join({le64(1), le64(0), le64(24)}));
}

class Config : public ModelTest {
 protected:
  struct outcome {
    std::string name;
    std::string password;
    bool on_io_thread = false;
  };

  // Runs the start-up read over a config.bin payload and a stored password.
  outcome load(std::vector<std::uint8_t> payload, std::string stored) {
    os_outcome file;
    file.bytes = std::move(payload);
    os->inner->set_outcome("read_protected_file", file);
    os_outcome secret;
    secret.text = std::move(stored);
    os->inner->set_outcome("read_credential", secret);
    // Shared, so that an answer arriving after the wait below has given up still finds a live
    // promise.
    auto answer = std::make_shared<std::promise<outcome>>();
    auto io = os->inner;
    // Not keyed: the answer comes on the I/O thread, possibly before the
    // command has returned and freed its key.
    subject->post([answer, io](model& m) {
      m.load_config([answer, io](std::string name, std::string password) {
        answer->set_value({std::move(name), std::move(password), io->is_completion_thread()});
      });
    });
    auto future = answer->get_future();
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return {};
    }
    return future.get();
  }
};

TEST_F(Config, ReadsTheFileThenTheStoredPassword) {
  struct row {
    const char* what;
    std::vector<std::uint8_t> payload;
    std::string stored;
    std::string name, password;
    bool reads_credential;
  };
  const std::vector<std::uint8_t> name = {'a', '@', 'b', '.', 'c'};
  // Name and password are judged apart: a zero flag or a wrong trailer still yields the name but
  // no password, while a bad length yields neither. In "length past the end" the trailer 30 agrees
  // with the claimed length 6, so only the real size of 29 exposes it. In "length near 2^64" the
  // length is 2^64 - 4, and adding 24 wraps round to 20, which a check on the sum would accept.
  const row rows[] = {
      {"no file", {}, "pw", "", "", false},
      {"written by a sign-in", model::config_payload("a@b.c"), "secret", "a@b.c", "secret", true},
      {"signed in without remember", model::config_payload("a@b.c"), "", "a@b.c", "", true},
      {"flag 0", join({le64(0), le64(5), name, le64(29)}), "secret", "a@b.c", "", false},
      {"trailer off by one", join({le64(1), le64(5), name, le64(28)}), "secret", "a@b.c", "", false},
      {"bytes after the trailer", join({model::config_payload("a@b.c"), {9, 9, 9}}), "s", "a@b.c", "s", true},
      {"length past the end", join({le64(1), le64(6), name, le64(30)}), "secret", "", "", false},
      {"length near 2^64", join({le64(1), le64(~0ull - 3), name, le64(29)}), "secret", "", "", false},
      {"shorter than 24 bytes", join({le64(1), le64(0), {0, 0, 0}}), "secret", "", "", false},
      {"empty name", model::config_payload(""), "secret", "", "secret", true},
  };
  for (const auto& r : rows) {
    // The recorded calls would otherwise add up over the rows and spoil the counts below.
    os->inner->clear_calls();
    const auto got = load(r.payload, r.stored);
    EXPECT_EQ(got.name, r.name) << r.what;
    EXPECT_EQ(got.password, r.password) << r.what;
    EXPECT_TRUE(got.on_io_thread) << r.what;
    const auto reads = os->calls("read_protected_file");
    ASSERT_EQ(reads.size(), 1u) << r.what;
    EXPECT_EQ(reads[0].args.at(0), "/data/config.bin");
    const auto credential = os->calls("read_credential");
    EXPECT_EQ(credential.size(), r.reads_credential ? 1u : 0u) << r.what;
    if (r.reads_credential && !credential.empty()) EXPECT_EQ(credential[0].args.at(0), r.name) << r.what;
  }
}

}  // namespace
}  // namespace ov::test
