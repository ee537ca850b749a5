#include <memory>
#include <utility>

#include "model/catalogue/catalogue_file.h"
#include "model/model/model.h"

namespace ov {

namespace {

constexpr const char* storage_tenant = "Storage";
constexpr const char* log_source = "src/model/model";

// std::function wants copyable captures; a unique owner travels in this.
template <class T>
std::shared_ptr<std::unique_ptr<T>> carry(std::unique_ptr<T> owned) {
  return std::make_shared<std::unique_ptr<T>>(std::move(owned));
}

}  // namespace

void model::post_sign_in(std::string email, std::string password, bool remember, sign_in_callback callback) {
  post_keyed(sign_in_key,
             [email = std::move(email), password = secret_text::taken_from(password), remember,
              callback = std::move(callback)](model& m) { m.sign_in(email, password, remember, callback); });
}

void model::sign_in(std::string email, secret_text password, bool remember, sign_in_callback callback) {
  if (signing_out) {
    // Its local data must be gone before another sign-in writes its own.
    after_sign_out.push_back(
        [email = std::move(email), password = std::move(password), remember, callback = std::move(callback)](model& m) {
          m.sign_in(email, password, remember, callback);
        });
    return;
  }
  auto attempt = std::make_shared<sign_in_attempt>();
  attempt->email = std::move(email);
  attempt->password = std::move(password);
  attempt->remember = remember;
  attempt->callback = std::move(callback);
  attempt->epoch = ++account_epoch;
  attempt_ptr shared = attempt;

  const std::int64_t id = next_request_id();
  register_request(id,
      openstack::session::sign_in(&platform, shared->email, shared->password, storage_tenant, addresses.tokens_url,
                                  [poster = poster, shared, id](std::unique_ptr<openstack::session> session,
                                                                std::string refusal) {
                                    poster([session = carry(std::move(session)), refusal = std::move(refusal), shared,
                                            id](model& m) {
                                      m.install_storage_session(std::move(*session), refusal, shared, id);
                                    });
                                  }));
}

void model::install_storage_session(std::unique_ptr<openstack::session> session, const std::string& refusal,
                                    const attempt_ptr& attempt, std::int64_t id) {
  forget_request(id);
  // A sign-out or a newer sign-in came in between: this one is over.
  if (!session || attempt->epoch != account_epoch) {
    attempt->password.wipe();
    // A refused storage address is no wrong password: the person signing in
    // is told why.
    attempt->callback(session || refusal.empty() ? std::string(login_failed) : refusal);
    return;
  }
  storage_session = std::move(session);
  user_name = attempt->email;

  // Its answer goes on to the cache folder and the catalogue.
  start_account_sign_in(attempt);

  begin_local_write();
  platform.write_protected_file(
      platform.data_dir + "/config.bin", config_payload(attempt->email), [poster = poster, attempt](bool) {
        poster([attempt](model& m) {
          m.end_local_write();
          if (attempt->epoch == m.account_epoch) {
            if (attempt->remember)
              m.store_password(attempt->email, attempt->password);
            else
              m.forget_password(attempt->email);
          }
          // The storage session and the account sign-in have theirs.
          attempt->password.wipe();
        });
      });
}

void model::open_cache_dir(const attempt_ptr& attempt) {
  cache_dir = platform.data_dir + "/cache/content";
  platform.make_directory(cache_dir, [poster = poster, attempt](bool made) {
    poster([attempt, made](model& m) { m.load_catalogue(made, attempt); });
  });
}

void model::load_catalogue(bool cache_dir_made, const attempt_ptr& attempt) {
  if (attempt->epoch != account_epoch) {
    attempt->callback(login_failed);
    return;
  }
  if (!cache_dir_made) {
    finish_sign_in(attempt, false);
    return;
  }
  // The listing's first request goes out while the catalogue loads.
  start_sign_in_listing(attempt->epoch);
  const auto name = catalogue_file_name(user_name);
  if (!name) {
    install_catalogue(std::make_unique<content_index>());
    finish_sign_in(attempt, true);
    return;
  }
  read_data_file(*name, [poster = poster, attempt](std::vector<std::uint8_t> bytes) {
    // Parsed here, on the reading thread, into a catalogue nothing else sees.
    auto answers = std::make_shared<empty_file_answers>();
    auto loaded = carry(load_catalogue_payload(bytes, answers.get()));
    poster([loaded, answers, attempt](model& m) {
      if (attempt->epoch != m.account_epoch) {
        attempt->callback(login_failed);
        return;
      }
      m.install_catalogue(std::move(*loaded), std::move(*answers));
      m.finish_sign_in(attempt, true);
    });
  });
}

void model::finish_sign_in(const attempt_ptr& attempt, bool ok) {
  if (!ok) {
    // Without a catalogue nothing of the account could be shown or listed:
    // the sign-in fails as a whole.
    ++account_epoch;
    storage_session.reset();
    account_session.reset();
    user_name.clear();
    attempt->callback(login_failed);
    return;
  }
  attempt->callback(std::string());
  post([epoch = attempt->epoch](model& m) { m.list_names(epoch); });
}

void model::store_password(const std::string& key, const secret_text& value) {
  begin_local_write();
  std::string stored(value.view());
  platform.store_secret(key, stored, [poster = poster](bool ok) {
    poster([ok](model& m) {
      m.end_local_write();
      if (!ok) m.platform.log(4, __LINE__, log_source, "Failed to write password");
    });
  });
  wipe(stored);
}

void model::forget_password(const std::string& key) {
  begin_local_write();
  platform.clear_secret(key, [poster = poster](bool ok) {
    poster([ok](model& m) {
      m.end_local_write();
      if (!ok) m.platform.log(4, __LINE__, log_source, "Failed to write password");
    });
  });
}

// The epoch is the account's when the change was asked for.
void model::replace_remembered_password(std::uint64_t epoch, const secret_text& password) {
  if (epoch != account_epoch || user_name.empty()) return;
  platform.load_secret(user_name, [poster = poster, epoch, email = user_name, password](std::string remembered) {
    if (remembered.empty()) return;
    poster([epoch, email, password](model& m) {
      // A sign-out or another sign-in came in between and wrote its own.
      if (epoch != m.account_epoch) return;
      m.store_password(email, password);
    });
  });
}

void model::sign_out(std::function<void()> callback) {
  const std::string user = user_name;
  cancel_requests();
  reset_account();
  signing_out = true;
  // A save or a config.bin write still queued on the I/O thread would run
  // after the clearing (the newest job goes first) and bring files back.
  when_local_writes_done([user, callback = std::move(callback)](model& m) { m.clear_account_data(user, callback); });
}

void model::reset_account() {
  ++account_epoch;
  storage_session.reset();
  // Its token would still act for the account that signed out.
  account_session.reset();
  catalogue.reset();
  observers.clear();
  last_percent.clear();
  user_name.clear();
  saved_change_count = 0;
  unfinished_downloads.clear();
  unfinished_deletes.clear();
  unfinished_uploads.clear();
  full_listing = {};
  listing_watchers.clear();
  listing_failure_watchers.clear();
  store_facts = {};
  empty_answers.clear();
  unasked_files.clear();
  waiting_uses.clear();
  use_head_files.clear();
  use_heads_running = 0;
  markerless_folders.clear();
  // The questions still waiting hold the replies of the account's actions,
  // which are dropped with it.
  checks = {};
}

void model::clear_account_data(const std::string& user, const std::function<void()>& callback) {
  // Counted on the model thread only: both answers come back through it.
  auto pending = std::make_shared<int>(user.empty() ? 1 : 2);
  auto one_done = [pending, callback](model& m) {
    if (--*pending > 0) return;
    m.signing_out = false;
    callback();
    auto waiting = std::move(m.after_sign_out);
    m.after_sign_out.clear();
    for (auto& next : waiting) next(m);
  };
  if (!user.empty()) {
    // No entry for the account stays in the credential store.
    begin_local_write();
    platform.clear_secret(user, [poster = poster, one_done](bool ok) {
      poster([ok, one_done](model& m) {
        m.end_local_write();
        if (!ok) m.platform.log(4, __LINE__, log_source, "Failed to write password");
        one_done(m);
      });
    });
  }
  platform.clear_local_data(user, [poster = poster, one_done](bool) { poster(one_done); });
}

}  // namespace ov
