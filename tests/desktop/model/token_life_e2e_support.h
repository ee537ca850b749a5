#pragma once

// The fixture of the tests of sessions that outlive their token, against the
// local service whose tokens live a few seconds: each step waits until the
// client's token has really ended (the store answers 401 to it), so that the
// step meets the end whatever the machine's load. The identity service is
// reached through a relay that counts the token requests and can refuse,
// hold or slow them. What the store holds afterwards is read with tokens of
// the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/model/cache_names.h"
#include "support/rewriting_relay.h"
#include "transfer_e2e_support.h"

namespace ov::test {

using strings = std::vector<std::string>;
using clock_type = std::chrono::steady_clock;

inline constexpr std::chrono::seconds long_wait{600};

// The token id of an identity reply's body; empty when it holds none.
inline std::string token_in(const std::string& body) {
  const auto at = body.find("\"token\":{");
  if (at == std::string::npos) return {};
  auto id = body.find("\"id\":\"", at);
  if (id == std::string::npos) return {};
  id += 6;
  return body.substr(id, body.find('"', id) - id);
}

// Prints how long a test's steps took.
class stopwatch {
 public:
  ~stopwatch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::cerr << info->name() << ": "
              << std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start_).count()
              << " ms\n";
  }

 private:
  clock_type::time_point start_ = clock_type::now();
};

class TokenLifeE2e : public ::testing::Test {
 protected:
  TokenLifeE2e()
      : identity(std::stoi(service.value("KELVO_IDENTITY_PORT")), std::stoi(service.value("KELVO_PROXY_SERVER_PORT")),
                 std::stoi(service.value("KELVO_PROXY_SERVER_PORT"))) {}

  void SetUp() override {
    ASSERT_GE(std::stoi(service.value("KELVO_TOKEN_LIFE")), 1);
    user = service.create_user();
    container_url = user.storage_url + "/" + http_client::encode(user.container);
  }

  void start_app() {
    app = std::make_unique<desktop_model>(service, fresh_data_dir(), identity.through(service.tokens_url()));
  }

  // A token of the test's own. The identity service hands out the
  // account's current one, which may end before it is used: a request
  // refused 401 is asked again with the next one.
  http_client::reply store_send(const std::string& method, const std::string& url, std::vector<Header> headers = {},
                                const std::string& body = {}) {
    http_client::reply r;
    for (int attempt = 0; attempt < 5; ++attempt) {
      auto with_token = headers;
      with_token.emplace_back("X-Auth-Token", token_in(service.identity_sign_in(user.email, user.password).body));
      r = setup_send(method, url, with_token, body);
      if (r.status != 401) return r;
    }
    return r;
  }

  std::string object_url(const std::string& name) const { return container_url + "/" + http_client::encode(name); }

  void put(const std::string& name, const std::string& content, const std::string& type = "text/plain") {
    const auto r = store_send("PUT", object_url(name), {{"Content-Type", type}}, content);
    ASSERT_EQ(r.status, 201) << name << ": " << r.error << r.body;
  }

  // The store takes an archive's objects one after the other, each under
  // the token the archive came with, so a token that lives seconds ends
  // within an archive of a few hundred: what is missing goes again, in small
  // archives, with the next token.
  void put_many(std::vector<std::pair<std::string, std::string>> objects) {
    std::string failed;
    for (int attempt = 0; attempt < 20 && !objects.empty(); ++attempt) {
      failed = upload_archives(container_url, token_in(service.identity_sign_in(user.email, user.password).body),
                               objects, std::max<std::size_t>(1, objects.size() / 40));
      const strings stored = store_names();
      const std::set<std::string> there(stored.begin(), stored.end());
      objects.erase(std::remove_if(objects.begin(), objects.end(),
                                   [&](const auto& object) { return there.count(object.first) != 0; }),
                    objects.end());
    }
    ASSERT_TRUE(objects.empty()) << objects.size() << " objects not stored: " << failed;
  }

  // Every object name the store holds, page after page.
  strings store_names() {
    strings out;
    for (;;) {
      std::string url = container_url + "?format=plain";
      if (!out.empty()) url += "&marker=" + http_client::encode(out.back());
      const auto r = store_send("GET", url);
      const std::size_t before = out.size();
      for (std::size_t at = 0; at < r.body.size();) {
        auto end = r.body.find('\n', at);
        if (end == std::string::npos) end = r.body.size();
        if (end > at) out.push_back(r.body.substr(at, end - at));
        at = end + 1;
      }
      if (r.status != 200 || out.size() == before) return out;
    }
  }

  std::string content_of(const std::string& name) {
    const auto r = store_send("GET", object_url(name));
    return r.status == 200 ? r.body : "(status " + std::to_string(r.status) + ")";
  }

  // The token the client sends now.
  std::string client_token() {
    return app->on_model(
        [](model& m) { return m.storage_session ? m.storage_session->authorised().token() : std::string(); });
  }

  // Until the store refuses the token: the token's end, seen by the store.
  void wait_until_ended(const std::string& token) {
    ASSERT_FALSE(token.empty());
    const auto deadline = clock_type::now() + std::chrono::seconds(120);
    for (;;) {
      const auto r = http_client::send("HEAD", container_url, {{"X-Auth-Token", token}});
      if (r.status == 401) return;
      ASSERT_LT(clock_type::now(), deadline) << "the token did not end; the store answered " << r.status;
      spin_until([] { return false; }, std::chrono::seconds(1));
    }
  }

  void wait_until_client_token_ended() { wait_until_ended(client_token()); }

  std::size_t token_requests() const { return identity.replies().size(); }
  // The start of each token reply, for a failure's message.
  std::string told_replies() const {
    std::string out;
    for (const auto& body : identity.replies()) out += body.substr(0, 60) + "\n";
    return out;
  }

  void sign_in(const std::shared_ptr<transfer_listener>& listener, bool empty = false) {
    if (!app) start_app();
    sign_in_listed(*app, user, listener, empty);
  }

  bool settled() {
    return spin_until([&] { return model_at_rest(*app->subject); }, long_wait);
  }

  std::string cached(const std::string& etag, const std::string& name) {
    return app->on_model([etag, name](model& m) {
      return cache_file_path(m.cache_dir, openstack::parse_md5(etag), name);
    });
  }

  local_service service;
  local_service::user user;
  std::string container_url;
  rewriting_relay identity;
  std::unique_ptr<desktop_model> app;
  std::shared_ptr<transfer_listener> root = std::make_shared<transfer_listener>();
};

}  // namespace ov::test
