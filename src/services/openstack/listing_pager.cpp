#include "services/openstack/listing_pager.h"

#include <algorithm>
#include <utility>

#include "services/openstack/listing_tail.h"
#include "services/openstack/request_chain.h"

namespace ov::openstack {

listing_pager::listing_pager(authorised_sender sender, std::vector<Header> headers,
                             std::function<std::string(const std::string&)> url_for, std::string marker, bool paged,
                             page_reader reader, std::shared_ptr<listing_budget> budget, bool range)
    : sender_(std::move(sender)),
      headers_(std::move(headers)),
      url_for_(std::move(url_for)),
      marker_(std::move(marker)),
      paged_(paged),
      range_(range),
      reader_(std::move(reader)),
      budget_(std::move(budget)) {}

std::shared_ptr<CancellationToken> listing_pager::start(const std::shared_ptr<listing_pager>& pager) {
  auto chain = std::make_shared<request_chain>();
  std::lock_guard<std::recursive_mutex> lock(pager->mutex_);
  if (!pager->request_page(chain, pager->marker_)) pager->fail(outcome::over_budget);
  return chain;
}

std::shared_ptr<CancellationToken> listing_pager::start_from(const std::shared_ptr<listing_pager>& pager, int status,
                                                             std::string body, std::size_t reserved) {
  auto chain = std::make_shared<request_chain>();
  std::uint64_t step = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(pager->mutex_);
    pager->asked_ = {++pager->steps_, reserved};
    step = pager->asked_.step;
  }
  pager->on_page(chain, step, status, std::move(body));
  return chain;
}

bool listing_pager::refused_as_too_large(int status, const std::string& body) {
  return status == 0 && body.rfind("The reply is larger than", 0) == 0;
}

bool listing_pager::request_page(const std::shared_ptr<request_chain>& chain, const std::string& marker) {
  const std::size_t bound = budget_->reserve();
  if (bound == 0) return false;
  const auto step = ++steps_;
  asked_ = {step, bound};
  // The completion holds the pager but only a weak reference to the chain:
  // the caller's token alone keeps the listing alive.
  std::weak_ptr<request_chain> weak_chain = chain;
  auto token = sender_.request_within(
      http_method::get, url_for_(marker), headers_, {}, bound,
      [self = shared_from_this(), weak_chain, step](int status, const std::vector<Header>&, std::string body) {
        auto work = [self, weak_chain, step, status, body = std::move(body)]() mutable {
          if (auto chain = weak_chain.lock()) self->on_page(chain, step, status, std::move(body));
        };
        if (self->reader_) {
          self->reader_(std::move(work));
        } else {
          work();
        }
      });
  chain->hold(step, std::move(token));
  return true;
}

void listing_pager::drop_asked(const std::shared_ptr<request_chain>& chain) {
  if (asked_.step == 0) return;
  budget_->release(asked_.bound);
  // Released unanswered: its reply, should it still come, is not looked at.
  chain->drop(asked_.step);
  asked_ = {};
}

std::string listing_pager::guess_last_name(const std::string& body) const {
  // A page that does not end as a JSON array ends will not be read on.
  std::size_t end = body.size();
  while (end > 0 && (body[end - 1] == ' ' || body[end - 1] == '\n' || body[end - 1] == '\r' || body[end - 1] == '\t'))
    --end;
  if (end == 0 || body[end - 1] != ']') return {};
  return last_listed_name(std::string_view(body).substr(0, end));
}

bool listing_pager::may_be_full(std::size_t size) const {
  return pages_ <= 1 || size / 10 * 11 >= largest_body_;
}

void listing_pager::on_page(const std::shared_ptr<request_chain>& chain, std::uint64_t step, int status,
                            std::string body) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The reply of a request dropped for a better one.
  if (step != asked_.step) return;
  budget_->arrived(asked_.bound, status == 200 ? body.size() : 0);
  const std::size_t bound = asked_.bound;
  asked_ = {};
  if (chain->cancelled()) {
    fail(outcome::failed);
    return;
  }
  // The object store answers 204 for a page past the end of the plain
  // listing; only for the first page does it mean "nothing to list".
  if (status == 204 && (pages_ > 0 || range_)) {
    deliver();
    return;
  }
  if (status != 200) {
    failed_status_ = status;
    const bool bounded = bound < listing_budget::most_per_reply;
    fail(bounded && refused_as_too_large(status, body)        ? outcome::over_budget
         : status == authorised_sender::refused_token_status ? outcome::session_ended
                                                              : outcome::failed);
    return;
  }
  ++pages_;
  // The next page goes out while this one is read: the server's time for
  // it and the reading overlap.
  std::string guessed;
  if (paged_ && may_be_full(body.size())) {
    guessed = guess_last_name(body);
    if (guessed.empty() || guessed <= marker_ || !request_page(chain, guessed)) guessed.clear();
  }
  const std::size_t text = body.size();
  largest_body_ = std::max(largest_body_, text);
  const auto got = take_page(std::move(body));
  budget_->read(text, got.kept);
  if (got.failed || budget_->exceeded()) {
    drop_asked(chain);
    fail(!got.failed ? outcome::over_budget : got.readable ? outcome::failed : outcome::unreadable);
    return;
  }
  // A marker that does not move forward would ask for the same page again.
  const bool last = got.complete || !paged_ || !got.readable || got.entries == 0 || got.entries < largest_page_ ||
                    got.last_name.empty() || got.last_name <= marker_;
  if (last) {
    drop_asked(chain);
    deliver();
    return;
  }
  largest_page_ = std::max(largest_page_, got.entries);
  marker_ = got.last_name;
  if (!guessed.empty() && guessed == marker_) return;
  drop_asked(chain);
  if (!request_page(chain, marker_)) fail(outcome::over_budget);
}

}  // namespace ov::openstack
