#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/platform/cancellation_token.h"
#include "services/platform/header.h"
#include "services/platform/plat.h"

namespace ov::openstack {

class request_chain;

// Fetches a container listing page by page. The object store returns at most
// one server-defined page per request and does not say whether more follow,
// so the next page is asked for, from the last name of this one, until a page
// is empty, shorter than an earlier one, or answered 204. All pages are
// delivered together; a failed page fails the whole listing.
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
    bool failed = false;    // true: the whole listing fails
  };

  // Makes the first request. The token stands for every page.
  static std::shared_ptr<CancellationToken> start(const std::shared_ptr<listing_pager>& pager);

  // Runs the work of one page, now or on another thread.
  using page_reader = std::function<void(std::function<void()> work)>;

  virtual ~listing_pager() = default;

 protected:
  // `url_for` gives the request URL for a marker; `paged` false asks for
  // exactly one request. A listing of one name range (`range`) that finds
  // its range empty is complete, not failed: the store answers 204 for
  // such a plain listing.
  listing_pager(plat* platform, std::vector<Header> headers, std::function<std::string(const std::string&)> url_for,
                std::string marker, bool paged, page_reader reader, bool range = false);

  // Reads and keeps a page answered 200.
  virtual page take_page(std::string body) = 0;
  // Every page is in.
  virtual void deliver() = 0;
  // A page failed, or the listing was cancelled.
  virtual void fail() = 0;

 private:
  void request_page(const std::shared_ptr<request_chain>& chain);
  void on_page(const std::shared_ptr<request_chain>& chain, int status, std::string body);

  plat* platform_;
  std::vector<Header> headers_;
  std::function<std::string(const std::string&)> url_for_;
  std::string marker_;
  bool paged_;
  bool range_;
  page_reader reader_;
  std::uint64_t steps_ = 0;
  std::size_t pages_ = 0;
  std::size_t largest_page_ = 0;
};

}  // namespace ov::openstack
