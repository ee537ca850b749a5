#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/model/action_report.h"

namespace ov {

class report_slot;

// The outcomes of one delete, rename or download, gathered as its files
// settle; the reply comes once, when the last of them has. The completions
// of an account that has gone drop themselves, and the tally with them, so
// a sign-out drops the reply. Model thread only.
class report_tally {
 public:
  using reply = std::function<void(const action_report&)>;

  // `cancel_round`: the model's count of cancels as the action begins.
  report_tally(reply answer, std::uint64_t cancel_round) : answer_(std::move(answer)), round_(cancel_round) {}

  // One more file of the action; a null tally (no report asked for) gives
  // a slot that tells nobody.
  static report_slot add(const std::shared_ptr<report_tally>& tally);
  // Every file has its slot: the reply comes once all have settled, at once
  // when they have.
  void close();
  // Whether a cancel has come since the action began.
  bool cancel_came(std::uint64_t cancel_round_now) const { return cancel_round_now != round_; }

 private:
  friend class report_slot;
  void settle(std::size_t index, const failed_item* failure);
  void answer_when_done();

  reply answer_;
  std::uint64_t round_;
  std::vector<bool> settled_;
  std::size_t open_ = 0;
  bool closed_ = false;
  // Kept with their slots: they settle in any order, and are told in the
  // action's.
  std::vector<std::pair<std::size_t, failed_item>> failures_;
};

// One file's place in its action's report. Only the first word counts.
class report_slot {
 public:
  report_slot() = default;
  report_slot(std::shared_ptr<report_tally> tally, std::size_t index) : tally_(std::move(tally)), index_(index) {}

  void done() const;
  void failed(std::string name, failure_reason why) const;
  bool cancel_came(std::uint64_t cancel_round_now) const { return tally_ && tally_->cancel_came(cancel_round_now); }

 private:
  std::shared_ptr<report_tally> tally_;
  std::size_t index_ = 0;
};

}  // namespace ov
