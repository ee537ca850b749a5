/*
 * Sends the account service's requests for the model and brings their answers back to it. The
 * post_ methods pack their arguments into a command, which then calls the matching plain method on
 * the model it is given. Each request draws an id, is registered under that id, and is forgotten
 * by the command its completion posts. The account epoch ties answers to the sign-in they were
 * asked under, while account_session, set at the end of a sign-in, decides whether requests that
 * need a session can be sent. Sign-in follows its own path through install_account_session, since
 * a late answer there must still be reported.
 */
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/model/model.h"

namespace ov {

namespace {

constexpr const char* log_source = "src/model/model";

// The completion of one account request, called on the platform's thread
// with the status and whatever values the reply gave: it carries them back
// to the model thread, where the request is forgotten and the caller hears
// the outcome. A request made for the signed-in account carries its sign-in
// epoch: an answer that arrives after a sign-out or another sign-in belongs
// to the screens of an account that is gone, and is dropped.
template <class Callback>
auto hand_back(const std::function<void(model::command)>& poster, std::int64_t id, std::optional<std::uint64_t> epoch,
               Callback callback) {
  // The poster is captured by value, so the completion does not reach into the model from the
  // platform's thread. The pack of values lets one template serve callbacks that take only a
  // status and those that also take a profile, a list or a message.
  return [poster, id, epoch, callback = std::move(callback)](http_status status, auto... values) {
    // Without mutable the captured values would be const inside the command, and the std::move
    // below would copy them.
    poster([id, epoch, callback, status, values...](model& m) mutable {
      // This comes before the epoch check so that a dropped answer still clears its registration.
      m.forget_request(id);
      // A request sent at epoch 4 and answered at epoch 5 ends here, and its callback is never
      // called. With no epoch the callback runs whatever the account is by then.
      if (epoch && *epoch != m.account_epoch) return;
      callback(status, std::move(values)...);
    });
  };
}

}  // namespace

void model::post_get_profile(profile_callback callback) {
  post([callback = std::move(callback)](model& m) {
    m.get_profile(
        [callback](http_status status, kelvo_session::user_profile profile) { callback(status, std::move(profile)); });
  });
}

void model::post_change_forumname(std::string forum_name, status_callback callback) {
  post([forum_name = std::move(forum_name), callback = std::move(callback)](model& m) {
    m.change_forumname(forum_name, callback);
  });
}

void model::post_change_password(std::string current_password, std::string new_password, status_callback callback) {
  // Both passwords become secret_text while the command is being built, so what waits to run holds
  // that type and not the plain strings.
  post([current_password = secret_text::taken_from(current_password),
        new_password = secret_text::taken_from(new_password),
        callback = std::move(callback)](model& m) { m.change_password(current_password, new_password, callback); });
}

void model::post_edit_profile(std::string name, std::string address, std::string phone, std::string company,
                              status_callback callback) {
  post([name = std::move(name), address = std::move(address), phone = std::move(phone), company = std::move(company),
        callback = std::move(callback)](model& m) { m.edit_profile(name, address, phone, company, callback); });
}

void model::post_store_receipt(std::string plan, std::string receipt_data, status_callback callback) {
  post([plan = std::move(plan), receipt_data = std::move(receipt_data), callback = std::move(callback)](model& m) {
    m.send_store_receipt(plan, receipt_data, callback);
  });
}

void model::post_check_forumname(std::string forum_name, message_callback callback) {
  post([forum_name = std::move(forum_name), callback = std::move(callback)](model& m) {
    m.check_forumname(forum_name, callback);
  });
}

void model::post_sign_up(std::string email, std::string name, std::string forum_name, std::string password,
                         message_callback callback) {
  post([email = std::move(email), name = std::move(name), forum_name = std::move(forum_name),
        password = secret_text::taken_from(password),
        callback = std::move(callback)](model& m) { m.sign_up(email, name, forum_name, password, callback); });
}

void model::get_profile(profile_callback callback) {
  // With no session the callback runs at once, inside this call, with an empty profile. No id is
  // drawn and nothing is registered, so there is nothing to forget later.
  if (!account_session) {
    callback(http_status::kelvo_session, {});
    return;
  }
  // The id is drawn before the request is made because the completion has to carry the same id
  // that register_request files it under.
  const std::int64_t id = next_request_id();
  register_request(id, account_session->get_profile(hand_back(poster, id, account_epoch, std::move(callback))));
}

void model::get_billing(billing_callback callback) {
  if (!account_session) {
    callback(http_status::kelvo_session, {});
    return;
  }
  const std::int64_t id = next_request_id();
  register_request(id, account_session->get_billing(hand_back(poster, id, account_epoch, std::move(callback))));
}

// Needs no session, and passes no epoch, so a sign-in or sign-out while the request is under way
// does not suppress the answer.
void model::get_plans(plans_callback callback) {
  const std::int64_t id = next_request_id();
  register_request(id, kelvo_session::get_plans(
      &platform, addresses.account_api_url,
      hand_back(poster, id, std::nullopt,
                [this, callback = std::move(callback)](http_status status, std::vector<kelvo_session::plan> plans) {
                  // Runs on the model thread, as a command of this model.
                  platform.log(1, __LINE__, log_source, std::to_string(plans.size()));
                  // The list is moved away here, so its size has to be read before this line. A
                  // failed status is passed on in the same way, with whatever list came with it.
                  callback(status, std::move(plans));
                })));
}

void model::check_forumname(const std::string& forum_name, message_callback callback) {
  const std::int64_t id = next_request_id();
  register_request(id, kelvo_session::check_forumname(&platform, addresses.account_api_url, forum_name,
                                                  hand_back(poster, id, std::nullopt, std::move(callback))));
}

void model::change_forumname(const std::string& forum_name, status_callback callback) {
  if (!account_session) {
    callback(http_status::kelvo_session);
    return;
  }
  const std::int64_t id = next_request_id();
  register_request(id,
      account_session->change_forumname(forum_name, hand_back(poster, id, account_epoch, std::move(callback))));
}

// The new password is captured by value for the completion, because the reference passed in need
// not outlive this call. The stored copies change only once the service has accepted the new
// password; on any other status they stay as they were and the caller just gets the status.
void model::change_password(const secret_text& current_password, const secret_text& new_password,
                            status_callback callback) {
  if (!account_session) {
    callback(http_status::kelvo_session);
    return;
  }
  const std::int64_t id = next_request_id();
  register_request(id, account_session->change_password(
      current_password, new_password,
      hand_back(poster, id, account_epoch,
                [this, epoch = account_epoch, new_password, callback = std::move(callback)](http_status status) {
                  // Runs on the model thread, as a command of this model,
                  // of the account it was asked for (hand_back).
                  if (status == http_status::success) {
                    // There may be no storage session, or one without a renewal, so both are
                    // tested before the new password is handed over.
                    if (storage_session && storage_session->renewal) storage_session->renewal->change_password(new_password);
                    // By now hand_back has found the captured epoch equal to the current one, so
                    // the remembered password replaced is that of the account which asked.
                    replace_remembered_password(epoch, new_password);
                  }
                  callback(status);
                })));
}

void model::edit_profile(const std::string& name, const std::string& address, const std::string& phone,
                         const std::string& company, status_callback callback) {
  if (!account_session) {
    callback(http_status::kelvo_session);
    return;
  }
  const std::int64_t id = next_request_id();
  register_request(id, account_session->edit_profile(name, address, phone, company,
                                                 hand_back(poster, id, account_epoch, std::move(callback))));
}

void model::sign_up(const std::string& email, const std::string& name, const std::string& forum_name,
                    const secret_text& password, message_callback callback) {
  const std::int64_t id = next_request_id();
  register_request(id, kelvo_session::sign_up(&platform, addresses.account_api_url, email, name, forum_name, password,
                                          hand_back(poster, id, std::nullopt, std::move(callback))));
}

// Identifies the account by user_name as it stands at the time of the call, so it works without
// account_session and has no early return. The answer is still bound to the epoch and is dropped
// if the account changes first.
void model::send_store_receipt(const std::string& plan, const std::string& receipt_data, status_callback callback) {
  const std::int64_t id = next_request_id();
  register_request(id, kelvo_session::send_store_receipt(&platform, addresses.account_api_url, user_name, plan,
                                                     receipt_data,
                                                     hand_back(poster, id, account_epoch, std::move(callback))));
}

// Does not use hand_back, which would silently drop a late answer: the attempt's callback has to
// hear that it is over. The attempt is shared with the completion, so its email, password and
// epoch last until the answer is handled.
void model::start_account_sign_in(const attempt_ptr& attempt) {
  const std::int64_t id = next_request_id();
  register_request(id, kelvo_session::sign_in(
      &platform, addresses.account_api_url, attempt->email, attempt->password,
      [poster = poster, attempt, id](http_status status, std::unique_ptr<kelvo_session> session) {
        // std::function wants copyable captures.
        auto carried = std::make_shared<std::unique_ptr<kelvo_session>>(std::move(session));
        poster([status, carried, attempt, id](model& m) {
          // The session is moved out of the shared holder, so this command can deliver it only
          // once.
          m.install_account_session(status, std::move(*carried), attempt, id);
        });
      }));
}

void model::install_account_session(http_status status, std::unique_ptr<kelvo_session> session,
                                    const attempt_ptr& attempt, std::int64_t id) {
  forget_request(id);
  // A sign-out or a newer sign-in came in between: this one is over.
  if (attempt->epoch != account_epoch) {
    attempt->callback(login_failed);
    return;
  }
  // A failed status clears any earlier session, after which get_profile and the other session
  // requests answer http_status::kelvo_session. The attempt goes on to open_cache_dir in either
  // case, and its callback is not called here.
  account_session = status == http_status::success ? std::move(session) : nullptr;
  open_cache_dir(attempt);
}

}  // namespace ov
