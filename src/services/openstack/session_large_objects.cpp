#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/openstack/object_names.h"
#include "services/openstack/request_chain.h"
#include "services/openstack/session.h"
#include "services/openstack/split_lines.h"
#include "services/text/percent_encode.h"

namespace ov::openstack {

namespace {

bool gone(int status) { return (status >= 200 && status <= 299) || status == 404; }

// The segments of a dynamic large object whose manifest has gone: listed a
// page at a time from the last name deleted, each page deleted in one bulk
// request, until a page comes back empty or a request fails.
class segment_sweep : public std::enable_shared_from_this<segment_sweep> {
 public:
  segment_sweep(authorised_sender sender, std::string storage_url, std::string container, std::string prefix, int manifest_status, session::status_done done,
                std::shared_ptr<request_chain> chain)
      : sender_(std::move(sender)),
        storage_url_(std::move(storage_url)),
        container_(std::move(container)),
        prefix_(std::move(prefix)),
        manifest_status_(manifest_status),
        done_(std::move(done)),
        chain_(std::move(chain)) {}

  void list_page() {
    if (chain_->cancelled()) return finish();
    std::string url = storage_url_ + "/" + percent_encode(container_) + "?format=plain&prefix=" +
                      percent_encode(prefix_);
    if (!marker_.empty()) url += "&marker=" + percent_encode(marker_);
    const std::uint64_t step = ++step_;
    chain_->hold(step, sender_.request(
                           http_method::get, url, {}, {},
                           [self = shared_from_this()](int status, const std::vector<Header>&, std::string body) {
                             self->on_page(status, body);
                           }));
  }

 private:
  void on_page(int status, const std::string& body) {
    if (status != 200) return finish();
    std::vector<std::string> names = split_lines(body);
    if (names.empty()) return finish();
    marker_ = names.back();
    std::string lines;
    for (const std::string& name : names) {
      // Only names under the prefix: a listing that ignored it would take
      // the container's other objects along.
      if (name.compare(0, prefix_.size(), prefix_) != 0) return finish();
      lines += "/" + percent_encode(container_) + "/" + percent_encode_path(name) + "\n";
    }
    const std::uint64_t step = ++step_;
    chain_->hold(step, sender_.request(
                           http_method::post, storage_url_ + "/?bulk-delete",
                           {{"Content-Type", "text/plain"}, {"Accept", "application/json"}}, lines,
                           [self = shared_from_this()](int status, const std::vector<Header>&, std::string body) {
                             const int whole = bulk_delete_status(status, body);
                             if (whole < 200 || whole > 299) return self->finish();
                             self->list_page();
                           }));
  }

  void finish() {
    if (!done_) return;
    const session::status_done done = std::move(done_);
    done_ = nullptr;
    done(manifest_status_);
  }

  authorised_sender sender_;
  std::string storage_url_;
  std::string container_;
  std::string prefix_;
  int manifest_status_;
  session::status_done done_;
  std::shared_ptr<request_chain> chain_;
  std::string marker_;
  std::uint64_t step_ = 0;
};

}  // namespace

std::shared_ptr<CancellationToken> session::inspect_object(const std::string& name, facts_done done) const {
  if (!is_addressable_path(name)) {
    done(0, {});
    return nullptr;
  }
  return authorised_request(http_method::head, object_url(name), {}, {},
                            [done = std::move(done)](int status, const std::vector<Header>& headers, std::string) {
                              done(status, status >= 200 && status <= 299 ? read_large_object(headers)
                                                                          : large_object_facts{});
                            });
}

std::shared_ptr<CancellationToken> session::delete_with_segments(const std::string& name, status_done done) const {
  if (!is_addressable_path(name)) {
    done(0);
    return nullptr;
  }
  return authorised_request(http_method::delete_, object_url(name) + "?multipart-manifest=delete",
                            {{"Accept", "application/json"}}, {},
                            [done = std::move(done)](int status, const std::vector<Header>& headers,
                                                     std::string body) {
                              // A 200 only says that the request was read; its
                              // body says how the deletes went.
                              if (status == 200) {
                                done(bulk_delete_status(status, body));
                                return;
                              }
                              on_status_reply(done, status, headers, body);
                            });
}

std::shared_ptr<CancellationToken> session::delete_dynamic_object(const std::string& name,
                                                                  const std::string& manifest,
                                                                  status_done done) const {
  std::string container, prefix;
  if (!split_manifest(manifest, container, prefix)) return delete_object(name, std::move(done));
  auto chain = std::make_shared<request_chain>();
  chain->hold(0, delete_object(name, [sender = authorised(), storage_url = storage_url, container, prefix, chain, done](int status) {
    if (!gone(status)) {
      done(status);
      return;
    }
    std::make_shared<segment_sweep>(sender, storage_url, container, prefix, status, done, chain)->list_page();
  }));
  return chain;
}

std::shared_ptr<CancellationToken> session::copy_manifest(const std::string& source, const std::string& destination,
                                                          status_done done) const {
  if (!is_addressable_path(source) || !is_addressable_path(destination)) {
    done(0);
    return nullptr;
  }
  return authorised_request(
      http_method::put, object_url(destination) + "?multipart-manifest=get",
      {{"Content-Length", "0"}, {"X-Copy-From", container + "/" + source}}, {},
      [done = std::move(done)](int status, const std::vector<Header>& headers, std::string body) {
        on_status_reply(done, status, headers, body);
      });
}

std::shared_ptr<CancellationToken> session::download_large_object(const std::string& name,
                                                                  const std::string& local_path,
                                                                  unsigned long long expected_size, md5_pair tag,
                                                                  progress_done progress, transfer_done done) const {
  if (!is_addressable_path(name)) {
    done(0, 0, {0, 0});
    return nullptr;
  }
  return authorised().download_large(
      object_url(name), local_path, {}, expected_size, tag, std::move(progress),
      [done = std::move(done)](int status, const std::vector<Header>& headers, long long length) {
        on_transfer_reply(done, status, headers, length);
      });
}

}  // namespace ov::openstack
