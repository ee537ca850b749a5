#include <utility>

#include "model/model/model.h"

namespace ov {

namespace {

object_presence presence_of(int status) {
  if (status >= 200 && status <= 299) return object_presence::present;
  if (status == 404) return object_presence::absent;
  return object_presence::unknown;
}

}  // namespace

void model::check_object(const std::string& object, presence_done done) {
  // Questions of an account that has gone are dropped with it.
  if (checks.epoch != account_epoch) checks = object_checks{account_epoch, {}, 0};
  checks.waiting.emplace_back(object, std::move(done));
  start_object_checks();
}

void model::start_object_checks() {
  if (checks.epoch != account_epoch) return;
  if (!storage_session) {
    end_waiting_checks();
    return;
  }
  // A cancel of thousands of deletes asks about each of them: a few at a
  // time, so that the store is not flooded and other requests still go.
  while (checks.running < checks_at_once && !checks.waiting.empty()) {
    auto [object, done] = std::move(checks.waiting.front());
    checks.waiting.pop_front();
    ++checks.running;
    const std::int64_t id = next_request_id();
    register_request(id, storage_session->head_object(object, [poster = poster, id, epoch = account_epoch,
                                                               done = std::move(done)](int status) {
      poster([status, id, epoch, done](model& m) { m.finish_object_check(status, id, epoch, done); });
    }));
  }
}

void model::finish_object_check(int status, std::int64_t id, std::uint64_t epoch, const presence_done& done) {
  forget_request(id);
  if (epoch != account_epoch || checks.epoch != epoch) return;
  --checks.running;
  done(*this, presence_of(status));
  start_object_checks();
}

void model::end_waiting_checks() {
  if (checks.epoch != account_epoch) return;
  auto waiting = std::move(checks.waiting);
  checks.waiting.clear();
  for (auto& entry : waiting) entry.second(*this, object_presence::unknown);
}

}  // namespace ov
