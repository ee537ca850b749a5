/*
 * Sends the requests whose callers want the whole reply, headers and body included, so done goes
 * to authorised_request unwrapped and sees the status as it came.
 */
#include <utility>

#include "services/openstack/object_names.h"
#include "services/openstack/session.h"
#include "services/openstack/store_facts.h"

namespace ov::openstack {

std::shared_ptr<CancellationToken> session::head_object_reply(const std::string& name, reply_done done) const {
  if (!is_addressable_path(name)) {
    done(0, {}, {});
    return nullptr;
  }
  return authorised_request(http_method::head, object_url(name), {}, {}, std::move(done));
}

std::shared_ptr<CancellationToken> session::head_container(reply_done done) const {
  return authorised_request(http_method::head, container_url(), {}, {}, std::move(done));
}

std::shared_ptr<CancellationToken> session::read_info(reply_done done) const {
  const std::string url = info_url(storage_url);
  // With no info address to be had from the storage URL, nothing is sent and done gets status 0.
  if (url.empty()) {
    done(0, {}, {});
    return nullptr;
  }
  return authorised_request(http_method::get, url, {}, {}, std::move(done));
}

}  // namespace ov::openstack
