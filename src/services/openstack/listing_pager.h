#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/openstack/authorised_sender.h"
#include "services/openstack/listing_budget.h"
#include "services/platform/cancellation_token.h"
#include "services/platform/header.h"
#include "services/platform/plat.h"

namespace ov::openstack {

class request_chain;

// Fetches a container listing page by page. The object store returns at most
// one server-defined page per request and does not say whether more follow,
// so the next page is asked for, from the last name of this one, until a page
// is empty, shorter than an earlier one, or answered 204. A failed page fails
// the whole listing, and so does a listing that passes its budget: every
// request is bounded by what the budget has left, and what the pages keep is
// counted against it. A page that cannot be read whole ends the listing with
// what was read, unless its reader fails the listing for it.
//
// The next page is asked for before a page is read, from the last name found
// at the page's end; when the reading finds another last name, or finds the
// page to be the last, that request is dropped.
//
// Each reply's completion hands the page to the pager's reader, which runs
// the page's work (reading it, asking for the next one, delivering) where it
// chooses; without one the work runs in the completion itself.
class listing_pager : public std::enable_shared_from_this<listing_pager> {
 public:
  struct page {
    std::size_t entries = 0;
    std::string last_name;  // where the next page starts; empty: nowhere
    bool readable = true;   // false: stop here with what was read
    bool failed = false;    // true: the whole listing fails (as unreadable, when not readable)
    bool complete = false;  // true: the page reached the end of its range
    std::size_t kept = 0;   // bytes kept of it, counted against the budget
  };
  // unreadable: a page answered 200 was not a whole listing;
  // session_ended: a page was refused 401, after the token's renewal.
  enum class outcome { complete, failed, over_budget, unreadable, session_ended };

  // Makes the first request. The token stands for every page.
  static std::shared_ptr<CancellationToken> start(const std::shared_ptr<listing_pager>& pager);
  // Goes on from a first reply asked for before the pager was made, whose
  // request reserved `reserved` of the budget.
  static std::shared_ptr<CancellationToken> start_from(const std::shared_ptr<listing_pager>& pager, int status,
                                                       std::string body, std::size_t reserved);

  // Runs the work of one page, now or on another thread.
  using page_reader = std::function<void(std::function<void()> work)>;

  virtual ~listing_pager() = default;

  // Whether a failed reply is the transport's refusal of a body past the
  // bound its request was made with.
  static bool refused_as_too_large(int status, const std::string& body);

  // The store's status for the page that failed the listing; 0 when none
  // did, or when it got no answer.
  int failed_status() const { return failed_status_; }

 protected:
  // Pages go out through `sender` with the `headers` given (a page whose
  // token the store refused is asked for again, once renewed, and the
  // listing goes on from it). `url_for` gives the request URL for a marker; `paged` false asks for
  // exactly one request. A listing of one name range (`range`) that finds
  // its range empty is complete, not failed: the store answers 204 for
  // such a plain listing.
  listing_pager(authorised_sender sender, std::vector<Header> headers,
                std::function<std::string(const std::string&)> url_for, std::string marker, bool paged, page_reader reader, std::shared_ptr<listing_budget> budget,
                bool range = false);

  // Reads and keeps a page answered 200.
  virtual page take_page(std::string body) = 0;
  // The last name of a page answered 200, found without reading it all;
  // empty when there is no good guess.
  virtual std::string guess_last_name(const std::string& body) const;
  // Every page is in.
  virtual void deliver() = 0;
  // A page failed, the budget was passed, or the listing was cancelled.
  virtual void fail(outcome why) = 0;

 private:
  struct asked {
    std::uint64_t step = 0;
    std::size_t bound = 0;
  };

  // False when the budget has nothing left for the request.
  bool request_page(const std::shared_ptr<request_chain>& chain, const std::string& marker);
  void on_page(const std::shared_ptr<request_chain>& chain, std::uint64_t step, int status, std::string body);
  void drop_asked(const std::shared_ptr<request_chain>& chain);
  // A page of this size may be as full as the fullest before it.
  bool may_be_full(std::size_t size) const;

  // Pages of one listing are read one at a time, wherever their replies
  // are delivered.
  std::recursive_mutex mutex_;
  authorised_sender sender_;
  std::vector<Header> headers_;
  std::function<std::string(const std::string&)> url_for_;
  std::string marker_;
  bool paged_;
  bool range_;
  page_reader reader_;
  std::shared_ptr<listing_budget> budget_;
  std::uint64_t steps_ = 0;
  asked asked_;
  std::size_t pages_ = 0;
  std::size_t largest_page_ = 0;
  std::size_t largest_body_ = 0;
  int failed_status_ = 0;
};

}  // namespace ov::openstack
