/*
 * Inspects, copies, downloads and deletes large objects, whose content lies in segments named by a
 * manifest. Both segment deletes remove the manifest first and touch segments only once it is
 * gone, so a refused delete leaves the object whole. A static object's segments come from the
 * caller and go straight to bulk_deleter; a dynamic one's are found by segment_sweep, which lists
 * a page, passes it to a bulk_deleter and lists again. The requests of one delete share a
 * delete_chain, whose token the caller gets. The status reported is the manifest's, whatever
 * becomes of the segments.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/openstack/object_names.h"
#include "services/openstack/request_chain.h"
#include "services/openstack/session.h"
#include "services/openstack/split_lines.h"
#include "services/platform/unsent_request.h"
#include "services/text/percent_encode.h"

namespace ov::openstack {

namespace {

// A 404 counts as gone, so repeating a delete whose manifest already went still clears the
// segments left behind.
bool gone(int status) { return (status >= 200 && status <= 299) || status == 404; }

// The requests of one delete, one after the other under one token: each
// takes the next step number before it is made, since one can complete, and
// make the next, before its own token is held.
struct delete_chain {
  // Both members are shared pointers, so each copy of a delete_chain, in a lambda or a helper
  // object, sees the same cancellation and the same step count.
  std::shared_ptr<request_chain> chain = std::make_shared<request_chain>();
  std::shared_ptr<std::uint64_t> steps = std::make_shared<std::uint64_t>(0);

  // Const because only the shared counter changes, not the pointer; the first step is 1.
  std::uint64_t next_step() const { return ++*steps; }
};

// Objects of this account deleted in bulk requests of at most this many
// each, one request after the other, until all went or one failed.
constexpr std::size_t bulk_lines_most = 1000;

class bulk_deleter : public std::enable_shared_from_this<bulk_deleter> {
 public:
  using finished = std::function<void(bool all_went)>;

  bulk_deleter(authorised_sender sender, std::string storage_url, std::vector<segment_name> objects,
               delete_chain chain, finished done)
      : sender_(std::move(sender)),
        storage_url_(std::move(storage_url)),
        objects_(std::move(objects)),
        chain_(std::move(chain)),
        done_(std::move(done)) {}

  // Sends one batch and is called again by its answer, until at_ reaches the end. With 2500
  // objects the batches hold 1000, 1000 and 500, and the fourth call reports true. An empty list
  // reports true without a request, and a cancelled chain reports false before the next batch is
  // built.
  void next() {
    if (chain_.chain->cancelled()) return done_(false);
    if (at_ >= objects_.size()) return done_(true);
    std::string lines;
    const std::size_t end = std::min(objects_.size(), at_ + bulk_lines_most);
    for (; at_ < end; ++at_) {
      // One object per line, as /container/object. The parts are encoded before the newline is
      // added, since the newline is what separates the entries.
      lines += "/" + percent_encode(objects_[at_].container) + "/" + percent_encode_path(objects_[at_].object) + "\n";
    }
    const std::uint64_t step = chain_.next_step();
    // The lambda holds the deleter through shared_from_this, which keeps it alive between
    // requests; it must therefore be made with make_shared, as the callers here do.
    chain_.chain->hold(step, sender_.request(
                              http_method::post, storage_url_ + "/?bulk-delete",
                              {{"Content-Type", "text/plain"}, {"Accept", "application/json"}}, lines,
                              [self = shared_from_this()](int status, const std::vector<Header>&, std::string body) {
                                // A bulk delete can answer 200 and still report failures in its
                                // body, so the verdict is drawn from both and not from the status
                                // alone.
                                const int whole = bulk_delete_status(status, body);
                                // A failed batch ends the run: later batches are not sent, and
                                // what earlier ones deleted stays deleted.
                                if (whole < 200 || whole > 299) return self->done_(false);
                                self->next();
                              }));
  }

 private:
  authorised_sender sender_;
  std::string storage_url_;
  std::vector<segment_name> objects_;
  delete_chain chain_;
  finished done_;
  // Index of the first object not yet put in a batch; it moves on while the batch is built, before
  // the answer is known.
  std::size_t at_ = 0;
};

// The segments of a dynamic large object whose manifest has gone: listed a
// page at a time from the last name listed, what the filter lets go of each
// page deleted in bulk, until a page comes back empty or a request fails.
class segment_sweep : public std::enable_shared_from_this<segment_sweep> {
 public:
  segment_sweep(authorised_sender sender, std::string storage_url, std::string container, std::string folder,
                session::segment_filter may_take, int manifest_status, session::status_done done,
                delete_chain chain)
      : sender_(std::move(sender)),
        storage_url_(std::move(storage_url)),
        container_(std::move(container)),
        folder_(std::move(folder)),
        may_take_(std::move(may_take)),
        manifest_status_(manifest_status),
        done_(std::move(done)),
        chain_(std::move(chain)) {}

  // Asks for the page after marker_. Control then goes to on_page, to a bulk_deleter and back
  // here, so only one request of the sweep is under way at a time.
  void list_page() {
    if (chain_.chain->cancelled()) return finish();
    std::string url = storage_url_ + "/" + percent_encode(container_) + "?format=plain&prefix=" +
                      percent_encode(folder_);
    // The marker is empty only for the first page. Later pages start after the last name seen, so
    // names that were skipped and still exist do not come back and keep the sweep going for ever.
    if (!marker_.empty()) url += "&marker=" + percent_encode(marker_);
    const std::uint64_t step = chain_.next_step();
    chain_.chain->hold(step, sender_.request(
                              http_method::get, url, {}, {},
                              [self = shared_from_this()](int status, const std::vector<Header>&, std::string body) {
                                self->on_page(status, body);
                              }));
  }

 private:
  void on_page(int status, const std::string& body) {
    // A listing that fails ends the sweep in the same way as an empty one: done gets the
    // manifest's status, not this one.
    if (status != 200) return finish();
    std::vector<std::string> names = split_lines(body);
    if (names.empty()) return finish();
    // Copied before the loop, which moves names out of the vector. It is the last name listed, not
    // the last one taken, so a page with nothing to take still moves the sweep forward.
    marker_ = names.back();
    // Nothing is deleted until the loop has checked the whole page, so a single name outside the
    // folder ends the sweep with that page untouched.
    std::vector<segment_name> taken;
    for (std::string& name : names) {
      // Only names under the folder: a listing that ignored the prefix
      // would take the container's other objects along.
      if (name.compare(0, folder_.size(), folder_) != 0) return finish();
      // An empty filter takes each addressable name; a refused name is skipped, and the sweep goes
      // on.
      if (!is_addressable_name(name) || (may_take_ && !may_take_(name))) continue;
      taken.push_back({container_, std::move(name)});
    }
    // The sender is copied, not moved, because later pages need it again. When nothing was taken,
    // the deleter reports true at once and the next page is listed.
    std::make_shared<bulk_deleter>(sender_, storage_url_, std::move(taken), chain_,
                                   [self = shared_from_this()](bool all_went) {
                                     if (!all_went) return self->finish();
                                     self->list_page();
                                   })
        ->next();
  }

  // Reports at most once: done_ is emptied before the call, and a second call finds nothing to do.
  void finish() {
    if (!done_) return;
    const session::status_done done = std::move(done_);
    // A moved-from std::function is in an unspecified state, so it is cleared explicitly for the
    // check above to hold.
    done_ = nullptr;
    done(manifest_status_);
  }

  authorised_sender sender_;
  std::string storage_url_;
  std::string container_;
  std::string folder_;
  session::segment_filter may_take_;
  // The answer to the manifest's delete, kept from the start and handed to done however the sweep
  // ends.
  int manifest_status_;
  session::status_done done_;
  delete_chain chain_;
  std::string marker_;
};

}  // namespace

std::shared_ptr<CancellationToken> session::inspect_object(const std::string& name, facts_done done) const {
  // A refused name sends no request: done runs with status 0 before this returns, and there is no
  // token to cancel.
  if (!is_addressable_path(name)) {
    done(0, {});
    return nullptr;
  }
  return authorised_request(http_method::head, object_url(name), {}, {},
                            [done = std::move(done)](int status, const std::vector<Header>& headers, std::string) {
                              // Facts are read only from the headers of a 2xx answer; any other
                              // status comes with default facts.
                              done(status, status >= 200 && status <= 299 ? read_large_object(headers)
                                                                          : large_object_facts{});
                            });
}

// Gives the segments only if the answer is 2xx, its headers mark a static manifest and its body
// parses. The caller must look at the flag as well as the status, since a plain object answers 2xx
// with readable false.
std::shared_ptr<CancellationToken> session::read_static_manifest(const std::string& name, segments_done done) const {
  if (!is_addressable_path(name)) {
    done(0, false, {});
    return nullptr;
  }
  return authorised_request(
      http_method::get, object_url(name) + "?multipart-manifest=get", {}, {},
      [done = std::move(done)](int status, const std::vector<Header>& headers, std::string body) {
        std::vector<segment_name> segments;
        // Of an object that is no static manifest (any more) the store
        // serves its content instead.
        const bool readable = status >= 200 && status <= 299 &&
                              read_large_object(headers).kind == large_object_kind::static_manifest &&
                              read_static_segments(body, segments);
        // Drops whatever a parse that failed partway may have added, so an unreadable manifest
        // comes with no segments.
        if (!readable) segments.clear();
        done(is_unsent_answer(status, body) ? unsent_status : status, readable, std::move(segments));
      });
}

std::shared_ptr<CancellationToken> session::delete_static_object(const std::string& name,
                                                                 std::vector<segment_name> segments,
                                                                 status_done done) const {
  // Without segments this is a plain delete, and no chain is needed.
  if (segments.empty()) return delete_object(name, std::move(done));
  const delete_chain chain;
  const std::uint64_t step = chain.next_step();
  // The lambda owns the sender, the URL and the segments, so the later requests do not reach back
  // into this session. It is mutable so that the segments can be moved on to the deleter.
  chain.chain->hold(step, delete_object(name, [sender = authorised(), storage_url = storage_url,
                                               segments = std::move(segments), chain, done](int status) mutable {
    // A refused name arrives here as status 0, which is not gone, so no segment is touched.
    if (!gone(status)) {
      done(status);
      return;
    }
    std::make_shared<bulk_deleter>(sender, storage_url, std::move(segments), chain, [status, done](bool) {
      done(status);
    })->next();
  }));
  return chain.chain;
}

std::shared_ptr<CancellationToken> session::delete_dynamic_object(const std::string& name,
                                                                  const std::string& segment_container,
                                                                  const std::string& folder, segment_filter may_take,
                                                                  status_done done) const {
  // An empty folder is a prefix of each name, so a sweep with it would take in the whole
  // container; in that case, or with a container name that is not plain, only the manifest is
  // deleted.
  if (!is_plain_container(segment_container) || folder.empty()) return delete_object(name, std::move(done));
  const delete_chain chain;
  const std::uint64_t step = chain.next_step();
  chain.chain->hold(step, delete_object(name, [sender = authorised(), storage_url = storage_url, segment_container,
                                               folder, may_take = std::move(may_take), chain, done](int status) {
    if (!gone(status)) {
      done(status);
      return;
    }
    // The sweep starts only now that the manifest is gone. Nothing else holds it, so its own
    // request callbacks keep it alive.
    std::make_shared<segment_sweep>(sender, storage_url, segment_container, folder, may_take, status, done, chain)
        ->list_page();
  }));
  return chain.chain;
}

// Copies the manifest itself, not the content it stands for, so the copy names the same segments
// as the source. Both names are in this session's container.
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
  // The tag goes to download_large beside the expected size, where download_object passes an MD5;
  // the reply takes the same path through on_transfer_reply.
  return authorised().download_large(
      object_url(name), local_path, {}, expected_size, tag, std::move(progress),
      [done = std::move(done)](int status, const std::vector<Header>& headers, long long length) {
        on_transfer_reply(done, status, headers, length);
      });
}

}  // namespace ov::openstack
