#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/openstack/authorised_sender.h"
#include "services/openstack/listing_budget.h"
#include "services/openstack/listing_pager.h"
#include "services/openstack/listing_ranges.h"
#include "services/openstack/object_list.h"
#include "services/platform/plat.h"

namespace ov::openstack {

// The whole container's JSON listing in name ranges (listing_ranges.h),
// several listed at once, all under one budget. Its first request, for the
// first page from the start of the container, goes out as soon as it is
// made, before the ranges are known; cut() gives them, and the first range
// goes on from that page, leaving what lies past its end to the next range.
//
// Each page is handed, while its text lives, to the taker with the index of
// its range: in order within a range, the ranges in any order. The taker
// keeps what it needs and says how many bytes that is. done runs once, where
// the last range (or the failing one) ended; a range that fails fails the
// listing at once and stops the others.
class ranged_listing : public std::enable_shared_from_this<ranged_listing> {
 public:
  using page_taker = std::function<std::size_t(std::size_t range, const object_list& page)>;
  using outcome = listing_pager::outcome;
  using finished = std::function<void(outcome)>;

  struct where {
    authorised_sender sender;
    std::string container_url;
  };

  // The listing and the token that stands for all of it: cancelling it
  // stops every range, releasing it abandons them.
  static std::pair<std::shared_ptr<ranged_listing>, std::shared_ptr<CancellationToken>> start(
      where at, page_taker take, finished done, listing_pager::page_reader reader = {},
      std::size_t budget_bytes = listing_budget::default_bytes);

  // Once. `ends` ascending in the store's bytewise order; none: the whole
  // container is one range.
  void cut(std::vector<std::string> ends);

  // How many ranges are listed at once.
  static constexpr std::size_t ranges_at_once = 3;

  // The store's status for the page that failed the listing; 0 when none
  // did, or when it got no answer. Set before done runs.
  int failed_status() const;

  // The budget's high-water mark so far.
  std::size_t peak_bytes() const { return budget_->peak(); }

 private:
  class range_pages;

  ranged_listing(where at, page_taker take, finished done, listing_pager::page_reader reader, std::size_t budget);

  void on_head(int status, std::string body);
  void on_cancelled();
  void start_first_range();
  void start_more();
  void on_range(std::size_t index, outcome result, int status = 0);
  std::shared_ptr<range_pages> make_range(std::size_t index, bool from_head);

  where at_;
  page_taker take_;
  finished done_;
  listing_pager::page_reader reader_;
  std::shared_ptr<listing_budget> budget_;
  std::weak_ptr<token_group> group_;

  mutable std::mutex mutex_;
  bool cut_ = false;
  std::vector<std::string> ends_;
  bool head_in_ = false;
  int head_status_ = 0;
  std::string head_body_;
  std::size_t head_bound_ = 0;
  std::size_t ranges_ = 1;
  std::size_t next_ = 1;
  std::size_t running_ = 1;
  std::size_t finished_ = 0;
  bool ended_ = false;
  int failed_status_ = 0;
};

}  // namespace ov::openstack
