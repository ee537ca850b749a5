#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "services/json/json_hooks.h"
#include "services/json/json_span.h"
#include "services/kelvo/http_status.h"
#include "services/platform/cancellation_token.h"
#include "services/platform/header.h"
#include "services/platform/plat.h"
#include "services/text/secret_text.h"

namespace ov {

// The client of the service's account API: one signed-in account, made only
// by a successful sign_in and never changed afterwards. Every operation
// sends one request through the platform and calls done once, on the
// platform's thread, with the mapped status. `base_url` is the API's address
// (scheme and host, no trailing slash), a deployment setting of the caller.
class kelvo_session {
 public:
  plat* platform = nullptr;  // not owned
  std::string email;
  std::string token;
  std::string base_url;

  struct plan {
    std::string features;
    std::string price;
    std::string requirements;
    std::string size;
    std::string name;
    std::string product_id;
  };

  struct billing {
    std::int32_t id = 0;
    std::string plan;
    std::string billing_date;
    std::string email;
    std::string product_id;
  };

  struct user_profile {
    std::int32_t id = 0;
    std::string email;
    std::string name;
    std::string address;
    std::string phone;
    std::string company;
    std::string forum_username;
    std::string registration_date;
    bool confirmed = false;
  };

  // Collects every scalar of a reply into one flat map from the raw key to
  // the value's text, whatever the nesting; the last occurrence of a key
  // wins. read_plans also turns every object that closes into a plan.
  class reply_reader final : public json_hooks {
   public:
    void read(const std::string& body);
    void read_plans(const std::string& body);
    // The value stored under exactly this key, or the empty text.
    std::string value(const std::string& key) const;

    std::unordered_map<std::string, std::string> values;
    std::vector<plan> plans;

   private:
    void scan(const std::string& body, bool as_plans);
    void on_object_enter() override;
    void on_object_exit() override;
    void on_array_enter() override;
    void on_key(json_span key) override;
    void on_string(json_span value) override;
    void on_number(json_span value) override;
    void on_literal(json_span value, bool truth) override;
    void on_null(json_span value) override;

    void on_value(std::string value);
    void parse_plan();

    const char* text_ = nullptr;
    json_span key_;
    bool plans_mode_ = false;
  };

  using sign_in_done = std::function<void(http_status, std::unique_ptr<kelvo_session>)>;
  using message_done = std::function<void(http_status, std::string)>;
  using profile_done = std::function<void(http_status, user_profile)>;
  using billing_done = std::function<void(http_status, billing)>;
  using plans_done = std::function<void(http_status, std::vector<plan>)>;
  using status_done = std::function<void(http_status)>;

  // Operations that need no account session.
  static std::shared_ptr<CancellationToken> sign_in(plat* platform, const std::string& base_url,
                                                    const std::string& email, const secret_text& password,
                                                    sign_in_done done);
  static std::shared_ptr<CancellationToken> sign_up(plat* platform, const std::string& base_url,
                                                    const std::string& email, const std::string& name,
                                                    const std::string& forum_name, const secret_text& password,
                                                    message_done done);
  static std::shared_ptr<CancellationToken> get_plans(plat* platform, const std::string& base_url, plans_done done);
  static std::shared_ptr<CancellationToken> check_forumname(plat* platform, const std::string& base_url,
                                                            const std::string& forum_name, message_done done);
  static std::shared_ptr<CancellationToken> send_store_receipt(plat* platform, const std::string& base_url,
                                                               const std::string& email, const std::string& plan,
                                                               const std::string& receipt_data, status_done done);

  // Operations for the signed-in account.
  std::shared_ptr<CancellationToken> get_profile(profile_done done) const;
  std::shared_ptr<CancellationToken> edit_profile(const std::string& name, const std::string& address,
                                                  const std::string& phone, const std::string& company,
                                                  status_done done) const;
  std::shared_ptr<CancellationToken> get_billing(billing_done done) const;
  std::shared_ptr<CancellationToken> change_forumname(const std::string& forum_name, status_done done) const;
  std::shared_ptr<CancellationToken> change_password(const secret_text& current_password,
                                                     const secret_text& new_password, status_done done) const;

  // Reply handlers: each calls done exactly once.
  static void on_sign_in_reply(plat* platform, const std::string& base_url, const std::string& email,
                               const sign_in_done& done, int status, const std::string& body);
  static void on_sign_up_reply(const message_done& done, int status, std::string body);
  static void on_profile_reply(const profile_done& done, int status, const std::string& body);
  static void on_billing_reply(const billing_done& done, int status, const std::string& body);
  static void on_plans_reply(const plans_done& done, int status, const std::string& body);
  static void on_forumname_reply(const message_done& done, int status, const std::string& body);
  static void on_status_reply(const status_done& done, int status);

  // A request body: one object of string members, in order, without
  // whitespace, each value escaped for JSON.
  static std::string json_body(const std::vector<std::pair<const char*, std::string>>& members);
  // The same for a body that holds a password: built at its final size,
  // from the values where they lie, and wiped once released.
  static secret_text secret_json_body(const std::vector<std::pair<const char*, std::string_view>>& members);

  // The digits of a value, in order, as a number; other bytes are skipped.
  static std::int32_t read_id(const std::string& value);
};

}  // namespace ov
