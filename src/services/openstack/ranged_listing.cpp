/*
 * Lists a container as several name ranges at once and reports one result. The first page's reply
 * and cut() may come in either order, and the later of the two starts range 0 from that page;
 * cut() also starts further ranges up to the limit. Each range pages on its own, hands its pages
 * to the shared taker and reports to on_range, which starts the next range or ends the listing.
 * Progress is kept under mutex_, and whoever sets ended_ there is the one that calls done, after
 * letting go of the lock.
 */
#include "services/openstack/ranged_listing.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "services/json/json_scan.h"
#include "services/openstack/listing_reader.h"
#include "services/openstack/query.h"
#include "services/text/json_unescape.h"
#include "services/text/utf8.h"

namespace ov::openstack {

// One range's pages, read into spans and handed to the listing's taker.
class ranged_listing::range_pages final : public listing_pager {
 public:
  // Reads ends_ without the lock, which holds because cut() fills it once, before any range is
  // made. The last range, whose index equals ends_.size(), has no end and so nothing to trim.
  range_pages(const std::shared_ptr<ranged_listing>& owner, std::size_t index, bool from_head)
      : listing_pager(owner->at_.sender, {},
                      url_maker(owner->at_.container_url, range_markers(owner->ends_, index).second),
                      range_markers(owner->ends_, index).first, true, owner->reader_, owner->budget_, true),
        owner_(owner),
        index_(index),
        trim_(from_head && index < owner->ends_.size()) {
    if (trim_) end_ = owner->ends_[index];
  }

 private:
  static std::function<std::string(const std::string&)> url_maker(const std::string& container_url,
                                                                  std::string end_marker) {
    // The base already carries a query, so each pair can follow with "&": marker "b" and end "m"
    // give "?format=json&marker=b&end_marker=m". An empty marker is left out.
    return [base = container_url + "?format=json", end_marker = std::move(end_marker)](const std::string& marker) {
      std::vector<Header> pairs;
      if (!marker.empty()) pairs.emplace_back("marker", marker);
      if (!end_marker.empty()) pairs.emplace_back("end_marker", end_marker);
      return base + make_query(pairs);
    };
  }

  page take_page(std::string body) override {
    page got;
    listing_reader reader;
    const auto result = is_valid_utf8(body) ? reader.read(body.c_str(), body.size(), 0) : json_not_value;
    if (result == json_not_value || result == json_syntax_error) {
      // A page cut short, or holding a raw NUL or bytes that are not UTF-8,
      // may lack any of the names past the fault: the account's listing
      // fails rather than take the names it has for all there are.
      got.readable = false;
      got.failed = true;
      return got;
    }
    got.entries = reader.objects.size() + reader.subdirs.size();
    if (reader.last_name.held()) {
      got.last_name = json_unescape(std::string_view(body.c_str() + reader.last_name.begin, reader.last_name.size()));
    }
    object_list list;
    // The spans are offsets into body, so body must stay unchanged until the taker has returned.
    list.text = body.c_str();
    list.objects = std::move(reader.objects);
    list.subdirs = std::move(reader.subdirs);
    if (trim_) {
      // The first page was asked for before this range's end was known:
      // what lies past the end belongs to the next range.
      trim_ = false;
      // The binary search relies on names ascending bytewise, the order in which std::string
      // compares them. A name equal to the end stays: with end "m", a page of "a", "m", "n" keeps
      // the first two and marks the range complete.
      const auto past = std::partition_point(list.objects.begin(), list.objects.end(), [&](const object_entry& entry) {
        return !entry.name.held() || list.decoded(entry.name) <= end_;
      });
      if (past != list.objects.end()) {
        list.objects.erase(past, list.objects.end());
        got.complete = true;
      }
    }
    // Runs without mutex_ held, so nothing here keeps pages of different ranges from reaching the
    // taker at once.
    got.kept = owner_->take_(index_, list);
    return got;
  }

  // A first page that reaches past the range's end needs no next one.
  std::string guess_last_name(const std::string& body) const override {
    std::string guess = listing_pager::guess_last_name(body);
    return trim_ && guess > end_ ? std::string() : guess;
  }

  void deliver() override { owner_->on_range(index_, outcome::complete); }
  void fail(outcome why) override { owner_->on_range(index_, why, failed_status()); }

  // Keeps the listing alive while a range lives. The listing holds its token group only weakly, so
  // the two do not keep each other alive.
  std::shared_ptr<ranged_listing> owner_;
  std::size_t index_;
  bool trim_;
  std::string end_;
};

ranged_listing::ranged_listing(where at, page_taker take, finished done, listing_pager::page_reader reader,
                               std::size_t budget)
    : at_(std::move(at)),
      take_(std::move(take)),
      done_(std::move(done)),
      reader_(std::move(reader)),
      budget_(std::make_shared<listing_budget>(budget, ranges_at_once)) {}

std::pair<std::shared_ptr<ranged_listing>, std::shared_ptr<CancellationToken>> ranged_listing::start(
    where at, page_taker take, finished done, listing_pager::page_reader reader, std::size_t budget_bytes) {
  // The constructor is private, so make_shared could not call it.
  auto listing = std::shared_ptr<ranged_listing>(
      new ranged_listing(std::move(at), std::move(take), std::move(done), std::move(reader), budget_bytes));
  auto group = std::make_shared<token_group>();
  listing->group_ = group;
  // Cancelled before its ranges are known, the listing would wait for them
  // for ever: it ends at once.
  group->on_cancel([weak = std::weak_ptr<ranged_listing>(listing)] {
    if (const auto self = weak.lock()) self->on_cancelled();
  });
  // This reservation outlives the call: on_head releases it when the first page fails, otherwise
  // range 0 is handed it together with the page.
  listing->head_bound_ = listing->budget_->reserve();
  auto token = listing->at_.sender.request_within(
      http_method::get, listing->at_.container_url + "?format=json", {}, {},
      listing->head_bound_, [self = listing](int status, const std::vector<Header>&, std::string body) {
        auto work = [self, status, body = std::move(body)]() mutable { self->on_head(status, std::move(body)); };
        if (self->reader_) {
          self->reader_(std::move(work));
        } else {
          work();
        }
      });
  group->add(std::move(token));
  return {listing, group};
}

void ranged_listing::cut(std::vector<std::string> ends) {
  bool head_in = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cut_ || ended_) return;
    cut_ = true;
    ends_ = std::move(ends);
    // Two ends make three ranges, with indexes 0 to 2.
    ranges_ = ends_.size() + 1;
    // cut_ and head_in_ are each set and compared under the same lock, so just one of cut() and
    // on_head sees both set, and range 0 starts once.
    head_in = head_in_;
  }
  if (head_in) start_first_range();
  start_more();
}

void ranged_listing::on_head(int status, std::string body) {
  bool go = false;
  bool failed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return;
    if (status == 200 || status == 204) {
      head_in_ = true;
      head_status_ = status;
      head_body_ = std::move(body);
      go = cut_;
    } else {
      // No range can go on from a failed first page: the listing fails
      // without waiting for its ranges.
      ended_ = failed = true;
      failed_status_ = status;
    }
  }
  if (failed) {
    budget_->release(head_bound_);
    // Cancelling can lead back into on_cancelled, which takes mutex_; hence the lock is already
    // free here, and ended_ is already set so that done does not run twice.
    if (const auto group = group_.lock()) group->cancel();
    const bool bounded = head_bound_ < listing_budget::most_per_reply;
    auto done = std::move(done_);
    // The body is still whole here, as only a good reply has it moved away. A refusal for size
    // counts against the budget only when the reservation was below the most one reply may take.
    done(bounded && listing_pager::refused_as_too_large(status, body) ? outcome::over_budget
         : status == authorised_sender::refused_token_status          ? outcome::session_ended
                                                                      : outcome::failed);
    return;
  }
  if (go) start_first_range();
}

void ranged_listing::on_cancelled() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once cut, the listing ends through on_head or on_range instead.
    if (cut_ || ended_) return;
    ended_ = true;
  }
  auto done = std::move(done_);
  done(outcome::failed);
}

void ranged_listing::start_first_range() {
  int status = 0;
  std::string body;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    status = head_status_;
    body = std::move(head_body_);
  }
  const auto group = group_.lock();
  // With the token released the group is gone, and the listing stops without calling done.
  if (!group) return;
  group->add(listing_pager::start_from(make_range(0, true), status, std::move(body), head_bound_));
}

std::shared_ptr<ranged_listing::range_pages> ranged_listing::make_range(std::size_t index, bool from_head) {
  return std::make_shared<range_pages>(shared_from_this(), index, from_head);
}

void ranged_listing::start_more() {
  std::vector<std::size_t> starting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Range 0 counts as running from the start, so running_ and next_ both begin at 1. With five
    // ranges and three at once, cut() starts ranges 1 and 2, and each range that completes lets in
    // one more.
    while (!ended_ && cut_ && running_ < ranges_at_once && next_ < ranges_) {
      starting.push_back(next_++);
      ++running_;
    }
  }
  // Started outside the lock, because a range that ends during its start comes back through
  // on_range, which takes mutex_.
  for (const std::size_t index : starting) {
    // A listing whose token was released is not carried on.
    const auto group = group_.lock();
    if (!group) return;
    group->add(listing_pager::start(make_range(index, false)));
  }
}

int ranged_listing::failed_status() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_status_;
}

void ranged_listing::on_range(std::size_t, outcome result, int status) {
  bool failed = false;
  bool complete = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops reports that come in after the end, such as those of ranges stopped by another's
    // failure.
    if (ended_) return;
    --running_;
    if (result != outcome::complete) {
      ended_ = failed = true;
      failed_status_ = status;
    } else {
      // Range 0 is among those counted, so the listing cannot complete before its first page has
      // been read.
      complete = ++finished_ == ranges_;
      ended_ = complete;
    }
  }
  if (failed) {
    if (const auto group = group_.lock()) group->cancel();
    auto done = std::move(done_);
    done(result);
    return;
  }
  if (complete) {
    auto done = std::move(done_);
    done(outcome::complete);
    return;
  }
  start_more();
}

}  // namespace ov::openstack
