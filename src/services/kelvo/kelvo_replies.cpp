/*
 * Turns the status and body of an account reply into the result handed to the caller's callback.
 * The handlers look at the status first and, when it is no success, report the mapped outcome with
 * an empty or textual result. Otherwise a reply_reader local to the call picks fields out of the
 * body by key, and the result is moved into the callback. Every path through a handler calls done
 * once.
 */
#include <utility>

#include "services/kelvo/kelvo_session.h"

namespace ov {

namespace {

bool success(int status) { return http_status_from(status) == http_status::success; }

}  // namespace

// Characters other than digits are skipped, not refused: "a1-2" gives 12, "-5" gives 5, and a text
// without digits gives 0.
std::int32_t kelvo_session::read_id(const std::string& value) {
  // Unsigned, so that a long run of digits wraps instead of overflowing.
  std::uint32_t id = 0;
  for (const char c : value) {
    if (c >= '0' && c <= '9') id = id * 10u + static_cast<std::uint32_t>(c - '0');
  }
  // Values above the signed range come out negative: "4294967295" gives -1.
  return static_cast<std::int32_t>(id);
}

void kelvo_session::on_sign_in_reply(plat* platform, const std::string& base_url, const std::string& email,
                                     const sign_in_done& done, int status, const std::string& body) {
  if (!success(status)) {
    done(http_status_from(status), nullptr);
    return;
  }
  reply_reader reader;
  reader.read(body);
  auto token = reader.value("token");
  // A session is made only with a token in hand, since its later requests send that token as a
  // header.
  if (token.empty()) {
    done(http_status::not_found, nullptr);
    return;
  }
  auto made = std::make_unique<kelvo_session>();
  // The session keeps this bare pointer and sends its requests through it, so the platform must
  // outlive that use.
  made->platform = platform;
  made->email = email;
  made->token = std::move(token);
  made->base_url = base_url;
  done(http_status::success, std::move(made));
}

// A successful body is passed on as it came. A failed one is replaced by its "message" value,
// unless it is empty, in which case there is nothing to parse.
void kelvo_session::on_sign_up_reply(const message_done& done, int status, std::string body) {
  if (!body.empty() && !success(status)) {
    reply_reader reader;
    reader.read(body);
    body = reader.value("message");
  }
  done(http_status_from(status), std::move(body));
}

void kelvo_session::on_profile_reply(const profile_done& done, int status, const std::string& body) {
  if (!success(status)) {
    done(http_status_from(status), {});
    return;
  }
  reply_reader reader;
  reader.read(body);
  user_profile profile;
  profile.id = read_id(reader.value("id"));
  profile.email = reader.value("email");
  profile.name = reader.value("name");
  profile.address = reader.value("address");
  profile.phone = reader.value("phone");
  profile.company = reader.value("company");
  profile.forum_username = reader.value("forum username");
  profile.registration_date = reader.value("registration date");
  // Only the exact text true confirms the account; "True", "1" or an empty value leaves it
  // unconfirmed.
  profile.confirmed = reader.value("confirmed") == "true";
  done(http_status::success, std::move(profile));
}

void kelvo_session::on_billing_reply(const billing_done& done, int status, const std::string& body) {
  if (!success(status)) {
    done(http_status_from(status), {});
    return;
  }
  reply_reader reader;
  reader.read(body);
  billing record;
  record.id = read_id(reader.value("id"));
  record.plan = reader.value("plan");
  record.billing_date = reader.value("billing_date");
  record.email = reader.value("email");
  record.product_id = reader.value("product_id");
  done(http_status::success, std::move(record));
}

void kelvo_session::on_plans_reply(const plans_done& done, int status, const std::string& body) {
  if (!success(status)) {
    done(http_status_from(status), {});
    return;
  }
  reply_reader reader;
  reader.read_plans(body);
  done(http_status::success, std::move(reader.plans));
}

void kelvo_session::on_forumname_reply(const message_done& done, int status, const std::string& body) {
  if (!success(status)) {
    // The text is the same for every failure, so only the status tells a 404 from a 500.
    done(http_status_from(status), "Not available");
    return;
  }
  reply_reader reader;
  reader.read(body);
  done(http_status::success, reader.value("message"));
}

void kelvo_session::on_status_reply(const status_done& done, int status) { done(http_status_from(status)); }

}  // namespace ov
