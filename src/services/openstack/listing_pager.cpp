#include "services/openstack/listing_pager.h"

#include <algorithm>
#include <utility>

#include "services/openstack/request_chain.h"

namespace ov::openstack {

listing_pager::listing_pager(plat* platform, std::vector<Header> headers,
                             std::function<std::string(const std::string&)> url_for, std::string marker, bool paged,
                             page_reader reader, bool range)
    : platform_(platform),
      headers_(std::move(headers)),
      url_for_(std::move(url_for)),
      marker_(std::move(marker)),
      paged_(paged),
      range_(range),
      reader_(std::move(reader)) {}

std::shared_ptr<CancellationToken> listing_pager::start(const std::shared_ptr<listing_pager>& pager) {
  auto chain = std::make_shared<request_chain>();
  pager->request_page(chain);
  return chain;
}

void listing_pager::request_page(const std::shared_ptr<request_chain>& chain) {
  // The completion holds the pager but only a weak reference to the chain:
  // the caller's token alone keeps the listing alive.
  const auto step = ++steps_;
  std::weak_ptr<request_chain> weak_chain = chain;
  auto token = platform_->http_request(
      http_method::get, url_for_(marker_), headers_, {},
      [self = shared_from_this(), weak_chain](int status, const std::vector<Header>&, std::string body) {
        auto work = [self, weak_chain, status, body = std::move(body)]() mutable {
          if (auto chain = weak_chain.lock()) self->on_page(chain, status, std::move(body));
        };
        if (self->reader_) {
          self->reader_(std::move(work));
        } else {
          work();
        }
      });
  chain->hold(step, std::move(token));
}

void listing_pager::on_page(const std::shared_ptr<request_chain>& chain, int status, std::string body) {
  if (chain->cancelled()) {
    fail();
    return;
  }
  // The object store answers 204 for a page past the end of the plain
  // listing; only for the first page does it mean "nothing to list".
  if (status == 204 && (pages_ > 0 || range_)) {
    deliver();
    return;
  }
  if (status != 200) {
    fail();
    return;
  }
  ++pages_;
  const auto got = take_page(std::move(body));
  if (got.failed) {
    fail();
    return;
  }
  // A marker that does not move forward would ask for the same page again.
  const bool last = !paged_ || !got.readable || got.entries == 0 || got.entries < largest_page_ ||
                    got.last_name.empty() || got.last_name <= marker_;
  if (last) {
    deliver();
    return;
  }
  largest_page_ = std::max(largest_page_, got.entries);
  marker_ = got.last_name;
  request_page(chain);
}

}  // namespace ov::openstack
