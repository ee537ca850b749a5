/*
 * Counts the unsettled files of one action and sends a single report once the count is zero and
 * the tally is closed. The slots handed out by add lead back to settle by index. Both settle and
 * close end in answer_when_done, so whichever comes last sends the reply.
 */
#include "model/model/report_tally.h"

#include <algorithm>

namespace ov {

report_slot report_tally::add(const std::shared_ptr<report_tally>& tally) {
  if (!tally) return {};
  tally->settled_.push_back(false);
  ++tally->open_;
  return report_slot(tally, tally->settled_.size() - 1);
}

void report_tally::close() {
  closed_ = true;
  answer_when_done();
}

void report_tally::settle(std::size_t index, const failed_item* failure) {
  // A second word for a slot stops here, so open_ drops once per slot.
  if (index >= settled_.size() || settled_[index]) return;
  settled_[index] = true;
  --open_;
  if (failure) failures_.emplace_back(index, *failure);
  answer_when_done();
}

void report_tally::answer_when_done() {
  if (!closed_ || open_ > 0 || !answer_) return;
  std::sort(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  action_report report;
  report.failed.reserve(failures_.size());
  for (auto& entry : failures_) report.failed.push_back(std::move(entry.second));
  failures_.clear();
  // Once only, and the reply lets go of what it holds.
  const reply answer = std::move(answer_);
  // A moved-from std::function has an unspecified state; clearing it makes the check of answer_
  // above stop a second reply.
  answer_ = nullptr;
  answer(report);
}

void report_slot::done() const {
  if (tally_) tally_->settle(index_, nullptr);
}

void report_slot::failed(std::string name, failure_reason why) const {
  if (!tally_) return;
  const failed_item failure{std::move(name), why};
  tally_->settle(index_, &failure);
}

}  // namespace ov
