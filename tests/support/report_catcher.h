#pragma once

// Catches the report of one delete, rename or download of the model.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "model/model/model.h"

namespace ov {

// The reason by its name in a test's failure message.
inline void PrintTo(failure_reason reason, std::ostream* out) {
  static const char* const names[] = {"no_answer", "refused",   "cancelled",        "not_whole",
                                      "not_on_store", "session_ended", "too_large", "over_quota",
                                      "changed_on_store", "older_version_back", "sign_in_no_answer",
                                      "sign_in_failed"};
  const auto n = static_cast<std::size_t>(reason);
  *out << (n < sizeof names / sizeof *names ? names[n] : "(unknown reason)");
}

}  // namespace ov

namespace ov::test {

// The files a report told, as (name, reason), in its order.
using told_files = std::vector<std::pair<std::string, failure_reason>>;

class report_catcher {
 public:
  // The reply to hand the model; what it is told is kept, and counted.
  model::report_reply reply() {
    return [state = state_](const action_report& report) {
      told_files told;
      for (const auto& item : report.failed) told.emplace_back(item.name, item.reason);
      std::lock_guard<std::mutex> lock(state->mutex);
      if (++state->answers == 1) state->told.set_value(std::move(told));
    };
  }

  // What the report told; a test failure when none has come within 10 s.
  told_files told() {
    if (future_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "no report";
      return {{"(no report)", failure_reason::refused}};
    }
    return future_.get();
  }

  // How many times the reply has run, at this instant.
  int answers() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->answers;
  }

  // Whether the model still holds a reply handed out.
  bool reply_held() const { return state_.use_count() > 1; }

 private:
  struct shared {
    std::mutex mutex;
    std::promise<told_files> told;
    int answers = 0;
  };
  std::shared_ptr<shared> state_ = std::make_shared<shared>();
  std::shared_future<told_files> future_ = state_->told.get_future().share();
};

}  // namespace ov::test
