/*
 * Loads the settings of a running local service and creates users on it over HTTP for tests. The
 * constructor parses the env file under the root into values_ and copies the four required entries
 * into members, throwing when one is missing, so a constructed object has them all. create_user
 * and identity_sign_in build their JSON by hand with quote and send it through setup_send.
 * string_member picks a single value back out of a reply without a JSON parser.
 */
#include "support/local_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "services/text/json_escape.h"
#include "support/http_client.h"
#include "support/setup_retry.h"

namespace ov {
namespace test {

namespace {

std::atomic<unsigned> user_counter{0};

// Tells this run's users from those of an earlier run with the same pid, which
// a service still running from then may know.
const std::string& run_tag() {
  static const std::string tag = [] {
    std::random_device random;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06x", static_cast<unsigned>(random() & 0xffffff));
    return std::string(buf);
  }();
  return tag;
}

std::string quote(const std::string& s) { return "\"" + json_escape(s) + "\""; }

std::string root_from_environment() {
  const char* root = std::getenv("KELVO_LOCAL_SERVICE");
  if (root == nullptr || *root == '\0') {
    throw std::runtime_error(
        "KELVO_LOCAL_SERVICE is not set: run this test through ctest, which starts the local service");
  }
  return root;
}

}  // namespace

local_service::local_service() : local_service(root_from_environment()) {}

local_service::local_service(const std::string& root) {
  std::string path = root + "/env";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path + ": is the local service running?");
  std::string line;
  while (std::getline(in, line)) {
    std::size_t eq = line.find('=');
    // Splits at the first equals sign, so a value may contain more of them: "A=b=c" gives A the
    // value "b=c". Lines without one or with an empty key are skipped, and a repeated key keeps
    // its last value.
    if (eq != std::string::npos && eq > 0) values_[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // Looks in values_, so it must run after the file has been read. An entry with an empty value
  // counts as missing.
  auto need = [&](const char* key) {
    std::string v = value(key);
    if (v.empty()) throw std::runtime_error(path + " has no " + key);
    return v;
  };
  tenant_ = need("KELVO_TENANT");
  tokens_url_ = need("KELVO_TOKENS_URL");
  account_api_url_ = need("KELVO_ACCOUNT_API_URL");
  admin_url_ = need("KELVO_ADMIN_URL");
}

std::string local_service::json_quote(const std::string& text) { return quote(text); }

std::string local_service::string_member(const std::string& body, const std::string& key) {
  // Matches the first occurrence at any nesting depth, and only when no space follows the colon.
  const std::string marker = "\"" + key + "\":\"";
  const std::size_t at = body.find(marker);
  if (at == std::string::npos) return {};
  std::string out;
  // Takes each backslash together with the character after it, so an escaped quotation mark does
  // not end the value: a\/b\"c comes out as a/b\"c.
  for (std::size_t i = at + marker.size(); i < body.size() && body[i] != '"'; ++i) {
    if (body[i] == '\\' && i + 1 < body.size()) {
      ++i;
      if (body[i] != '/') out += '\\';
    }
    out += body[i];
  }
  return out;
}

std::string local_service::value(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? std::string() : it->second;
}

std::string local_service::unique_email() {
  std::string name = "test";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    name = std::string(info->test_suite_name()) + "-" + info->name();
  }
  // Lower-cases letters, keeps digits and turns each run of other characters into one dash, with
  // none at the start: "Http-Reads__All" gives "http-reads-all". The cut at 40 characters can make
  // two names equal; the counter still keeps their addresses apart.
  std::string local;
  for (char ch : name) {
    bool keep = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
    if (ch >= 'A' && ch <= 'Z') {
      local += static_cast<char>(ch - 'A' + 'a');
    } else if (keep) {
      local += ch;
    } else if (!local.empty() && local.back() != '-') {
      local += '-';
    }
    if (local.size() >= 40) break;
  }
  while (!local.empty() && local.back() == '-') local.pop_back();
  if (local.empty()) local = "test";
  return local + "." + std::to_string(::getpid()) + "-" + run_tag() + "." + std::to_string(++user_counter) +
         "@kelvo.test";
}

local_service::user local_service::create_user() const {
  std::string email = unique_email();
  return create_user(email, "pw-" + email.substr(0, email.find('@')));
}

local_service::user local_service::create_user(const std::string& email, const std::string& password,
                                               const std::string& name) const {
  const std::string named = name.empty() ? std::string() : ",\"name\":" + quote(name);
  auto r = setup_send("POST", admin_url_, {{"Content-Type", "application/json"}},
                      "{\"email\":" + quote(email) + ",\"password\":" + quote(password) + named + "}");
  if (r.status != 201) {
    throw std::runtime_error("creating user " + email + " failed: HTTP " + std::to_string(r.status) + " " +
                             (r.status == 0 ? r.error : r.body));
  }
  const std::string storage_url = string_member(r.body, "storage_url");
  if (storage_url.empty()) throw std::runtime_error("creating user " + email + " gave no storage_url: " + r.body);
  // The third field is the container, which bears the email address as its name.
  return user{email, password, email, storage_url};
}

http_client::reply local_service::identity_sign_in(const std::string& email, const std::string& password) const {
  return setup_send("POST", tokens_url_, {{"Content-Type", "application/json"}},
                    "{\"auth\":{\"passwordCredentials\":{\"password\":" + quote(password) +
                        ",\"username\":" + quote(email) + "},\"tenantName\":" + quote(tenant_) + "}}");
}

}  // namespace test
}  // namespace ov
