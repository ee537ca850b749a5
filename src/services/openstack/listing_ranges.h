#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/platform/cancellation_token.h"

namespace ov::openstack {

// The marker and end marker that list range `index` of the ranges that end
// at `ends` (ascending in the store's bytewise name order): from after the
// previous end (from the start for the first) up to and including its own
// end; the range after the last end runs to the end of the container. The
// store's end marker is exclusive, so it is the end followed by a NUL
// byte: no object name holds one, and no name lies between the end and it.
std::pair<std::string, std::string> range_markers(const std::vector<std::string>& ends, std::size_t index);

// Up to `wanted` - 1 ends that cut `sorted` (ascending, duplicates allowed)
// into ranges of equal counts; fewer when there are too few distinct names.
std::vector<std::string> equal_range_ends(const std::vector<std::string>& sorted, std::size_t wanted);

// The token of a listing made of several page chains: cancelling cancels
// each of them, also one added after the cancel; releasing it abandons
// them all.
class token_group final : public CancellationToken {
 public:
  void cancel() override;
  void add(std::shared_ptr<CancellationToken> token);

 private:
  std::mutex mutex_;
  bool cancelled_ = false;
  std::vector<std::shared_ptr<CancellationToken>> tokens_;
};

// Lists ranges of one listing side by side, at most `most_at_once` at a
// time (the rest start as others end, in order), and hands their parts on
// in range order once all are in. A range that fails fails the whole
// listing at once and cancels the others. The finish runs once, where the
// last range (or the failing one) delivered.
template <class Part>
class range_join : public std::enable_shared_from_this<range_join<Part>> {
 public:
  using range_done = std::function<void(std::optional<Part>)>;
  using start_range = std::function<std::shared_ptr<CancellationToken>(std::size_t index, range_done done)>;
  using finish = std::function<void(std::optional<std::vector<Part>>)>;

  static std::shared_ptr<CancellationToken> run(std::size_t ranges, std::size_t most_at_once, start_range start,
                                                finish done) {
    auto group = std::make_shared<token_group>();
    auto join = std::shared_ptr<range_join>(new range_join(ranges, most_at_once, std::move(start), std::move(done)));
    join->group_ = group;
    join->start_more();
    return group;
  }

 private:
  range_join(std::size_t ranges, std::size_t most_at_once, start_range start, finish done)
      : parts_(ranges), most_(most_at_once == 0 ? 1 : most_at_once), start_(std::move(start)), done_(std::move(done)) {}

  void start_more() {
    std::vector<std::size_t> starting;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (!ended_ && running_ < most_ && next_ < parts_.size()) {
        starting.push_back(next_++);
        ++running_;
      }
    }
    for (const std::size_t index : starting) {
      // A listing whose token was released is not carried on.
      const auto group = group_.lock();
      if (!group) return;
      auto self = this->shared_from_this();
      group->add(start_(index, [self, index](std::optional<Part> part) { self->on_range(index, std::move(part)); }));
    }
  }

  void on_range(std::size_t index, std::optional<Part> part) {
    bool failed = false;
    bool complete = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (ended_) return;
      --running_;
      if (!part) {
        ended_ = failed = true;
      } else {
        parts_[index] = std::move(*part);
        complete = ++finished_ == parts_.size();
        ended_ = complete;
      }
    }
    if (failed) {
      if (const auto group = group_.lock()) group->cancel();
      auto done = std::move(done_);
      done(std::nullopt);
      return;
    }
    if (complete) {
      auto done = std::move(done_);
      done(std::move(parts_));
      return;
    }
    start_more();
  }

  std::mutex mutex_;
  std::vector<Part> parts_;
  std::size_t most_;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  std::size_t finished_ = 0;
  bool ended_ = false;
  start_range start_;
  finish done_;
  std::weak_ptr<token_group> group_;
};

}  // namespace ov::openstack
