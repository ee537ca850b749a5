// A store, or a proxy in front of it, that sends listing pages the client
// cannot read whole, or pages that name objects no store can hold: the
// catalogue never loses what the store holds for it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model_e2e_support.h"
#include "support/rewriting_relay.h"

namespace ov::test {
namespace {

const std::string victim = "docs/mid.txt";

// The store's reply with every `from` replaced.
std::string replaced(std::string body, const std::string& from, const std::string& to) {
  for (auto at = body.find(from); at != std::string::npos; at = body.find(from, at + to.size()))
    body.replace(at, from.size(), to);
  return body;
}

// How many times the text holds the part.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The catalogue's live files as "<path> <size> <hash> <state>".
std::vector<std::string> rows(const std::map<std::string, listed_file>& files) {
  std::vector<std::string> out;
  for (const auto& [path, file] : files)
    out.push_back(path + " " + std::to_string(file.size) + " " + file.hash + " " +
                  std::to_string(static_cast<int>(file.state)));
  return out;
}

// Three objects in the local store, reached through a relay that rewrites
// the JSON listing pages naming docs/mid.txt; the identity service names
// that relay as the store.
class UnreadableListing : public ::testing::Test {
 protected:
  void SetUp() override {
    const int store_port = std::stoi(service.value("KELVO_PROXY_SERVER_PORT"));
    store = std::make_unique<rewriting_relay>(store_port, 0, 0);
    identity =
        std::make_unique<rewriting_relay>(std::stoi(service.value("KELVO_IDENTITY_PORT")), store_port, store->port());
    user = service.create_user();
    storage_client storage(service, user);
    for (const std::string name : {"alpha.txt", victim.c_str(), "zlast.txt"}) {
      const std::string content = "content of " + name;
      expected.push_back(name + " " + std::to_string(content.size()) + " " + storage.put(name, content) + " 0");
    }
  }

  // From now on the listing pages that name docs/mid.txt are what `spoil`
  // makes of them; none: as the store sent them.
  void spoil_pages(std::function<std::string(std::string)> spoil) {
    if (!spoil) {
      store->rewrite_replies({});
      return;
    }
    store->rewrite_replies([spoil](const std::string& request_line, std::string body) {
      if (request_line.find("format=json") == std::string::npos || body.find(victim) == std::string::npos) return body;
      return spoil(std::move(body));
    });
  }

  struct after_sign_in {
    std::vector<std::string> files;
    std::string log;
  };

  // The application started anew over the data folder signs in and lists;
  // once nothing is left running or being written, it is shut down.
  after_sign_in sign_in(const std::string& data_dir) {
    desktop_model app(service, data_dir, identity->through(service.tokens_url()), true);
    EXPECT_EQ(app.sign_in(user.email, user.password, true), "");
    EXPECT_TRUE(app.settle());
    EXPECT_TRUE(spin_until([&] {
      return app.on_model(
          [](model& m) { return !m.saving && (!m.catalogue || m.saved_change_count == m.catalogue->change_count()); });
    }));
    return {rows(app.files()), app.on_model([](model& m) { return m.platform.log_text(); })};
  }

  std::string catalogue_file(const std::string& data_dir) const { return data_dir + "/" + user.email + ".bin"; }

  local_service service;
  std::unique_ptr<rewriting_relay> store;
  std::unique_ptr<rewriting_relay> identity;
  local_service::user user;
  std::vector<std::string> expected;  // rows of the three objects, in order
};

// A listing that could not be read whole fails like any failed listing: on a
// first sign-in and on a later one, nothing of it is applied or saved and
// one line of the log says why.
TEST_F(UnreadableListing, APageThatCannotBeReadWholeChangesNothing) {
  struct spoiling {
    const char* what;
    std::function<std::string(std::string)> spoil;
  };
  const std::vector<spoiling> cases = {
      {"a raw NUL inside a name",
       [](std::string body) { return replaced(std::move(body), victim, std::string("docs/mi\0d.txt", 13)); }},
      {"cut off in the middle of an object, after the name",
       [](std::string body) {
         body.resize(body.find(victim) + victim.size() + 2);
         return body;
       }},
      {"bytes that are not UTF-8",
       [](std::string body) {
         return replaced(std::move(body), victim,
                         "docs/mi\xff\xfe"
                         "d.txt");
       }},
  };
  const std::string stopped = "The account's listing was stopped: a page of it";
  const std::string root = fresh_data_dir();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string data_dir = root + "/" + std::to_string(i);

    spoil_pages(cases[i].spoil);
    const auto first = sign_in(data_dir);
    EXPECT_TRUE(first.files.empty()) << ::testing::PrintToString(first.files);
    EXPECT_FALSE(fs::exists(catalogue_file(data_dir)));
    EXPECT_EQ(occurrences(first.log, stopped), 1u) << first.log;

    spoil_pages({});
    EXPECT_EQ(sign_in(data_dir).files, expected);
    const auto saved = file_bytes(catalogue_file(data_dir));
    ASSERT_FALSE(saved.empty());

    spoil_pages(cases[i].spoil);
    const auto again = sign_in(data_dir);
    EXPECT_EQ(again.files, expected) << "zlast.txt and docs/mid.txt stay";
    EXPECT_EQ(file_bytes(catalogue_file(data_dir)), saved);
    EXPECT_EQ(occurrences(again.log, stopped), 1u) << again.log;
  }
}

// A name whose escape gives U+0000 or half a surrogate pair names no object
// the store can hold: it is left out, with a line in the log, and the
// listing goes on with the names around it.
TEST_F(UnreadableListing, NamesNoObjectCanHaveAreLeftOutAndTheirNeighboursListed) {
  const std::string root = fresh_data_dir();
  int i = 0;
  for (const std::string escape : {"\\u0000", "\\ud800", "\\udc00"}) {
    SCOPED_TRACE(escape);
    const std::string data_dir = root + "/" + std::to_string(i++);
    spoil_pages([escape](std::string body) { return replaced(std::move(body), victim, "docs/mi" + escape + "d.txt"); });
    const auto listed = sign_in(data_dir);
    EXPECT_EQ(listed.files, (std::vector<std::string>{expected[0], expected[2]}));
    EXPECT_TRUE(fs::exists(catalogue_file(data_dir))) << "the listing was applied and saved";
    EXPECT_EQ(occurrences(listed.log, "no object can have"), 1u) << listed.log;
  }
}

}  // namespace
}  // namespace ov::test
