/*
 * Sends the requests on single objects: delete, head, copy, folder creation, upload and download.
 * Each first checks the name, and a refused one calls done with status 0 before the method returns
 * a null token. The others go through authorised(), and the reply passes through on_status_reply
 * or on_transfer_reply, except that create_folder hands its callback on directly. Uploads also
 * carry a check built from a one-entry listing, with which the stored MD5 can be looked up.
 */
#include <utility>

#include "services/openstack/listing_reader.h"
#include "services/openstack/object_names.h"
#include "services/openstack/session.h"
#include "services/platform/unsent_request.h"
#include "services/text/json_unescape.h"
#include "services/text/percent_encode.h"

namespace ov::openstack {

namespace {

const char* const refused_name_text = "The object name has an empty, \".\" or \"..\" segment";

// A request on one object that sends no body and reads only the status.
std::shared_ptr<CancellationToken> bodiless_request(const session& s, http_method method, const std::string& name,
                                                    session::status_done done) {
  // Callers must be ready for done to run inside this call, before they have a token.
  if (!is_addressable_path(name)) {
    done(0);
    return nullptr;
  }
  return s.authorised().request(
      method, s.object_url(name), {}, {},
      [done = std::move(done)](int status, const std::vector<Header>& headers, std::string body) {
        session::on_status_reply(done, status, headers, body);
      });
}

}  // namespace

session::~session() {
  // The session may have no renewal, hence the check.
  if (renewal) renewal->forget();
}

// Gives the MD5 that a JSON listing shows for exactly this object, or an empty string when there
// is none to compare. The name must be the decoded one, as the listing holds it.
std::string listed_md5(const std::string& body, const std::string& stored_name) {
  listing_reader reader;
  reader.read(body.c_str(), body.size());
  for (const object_entry& entry : reader.objects) {
    // Entries that lack a name or a hash cannot answer the question and are passed over.
    if (!entry.name.held() || !entry.hash.held()) continue;
    // A prefix also matches longer names: asked for "a/b", the listing may give "a/b.txt", whose
    // MD5 must not be taken for this object's.
    if (json_unescape(std::string_view(body.c_str() + entry.name.begin, entry.name.size())) != stored_name) continue;
    const md5_pair md5 = parse_md5(std::string_view(body.c_str() + entry.hash.begin, entry.hash.size()));
    // A pair of zeros stands for no MD5 and becomes an empty string. Others are formatted anew
    // from the parsed value, so the result does not depend on how the listing wrote it.
    return md5 == md5_pair{0, 0} ? std::string() : format_md5(md5);
  }
  return {};
}

// Only prepares the check; no request is sent here.
upload_check session::upload_check_of(const std::string& name) const {
  // The store keeps the name decoded; the listing's first entry from that
  // prefix on is the object itself when it is there.
  const std::string stored = percent_decode(name);
  upload_check check;
  // The name is decoded and encoded again because here it is a query value and not a path.
  check.listing_url = container_url() + "?format=json&limit=1&prefix=" + percent_encode(stored);
  // Holds its own copy of the name, so it can run after this function and the session are gone.
  check.md5_in_listing = [stored](const std::string& body) { return listed_md5(body, stored); };
  return check;
}

// The common way out for requests that need no local file; the sender is fetched anew for each
// one.
std::shared_ptr<CancellationToken> session::authorised_request(http_method method, const std::string& url,
                                                               std::vector<Header> headers, const std::string& body,
                                                               plat::http_done done) const {
  return authorised().request(method, url, std::move(headers), body, std::move(done));
}

// Needs no session object, and the callbacks that use it capture only done, so a reply may arrive
// after the session has been destroyed.
void session::on_status_reply(const status_done& done, int status, const std::vector<Header>&,
                              const std::string& body) {
  // A request that never left this computer changed nothing on the store;
  // the caller need not ask the store what became of it.
  done(is_unsent_answer(status, body) ? unsent_status : status);
}

// Adds the ETag from the reply headers to the status and length, so the caller can compare it with
// an MD5 it knows.
void session::on_transfer_reply(const transfer_done& done, int status, const std::vector<Header>& headers,
                                long long length) {
  done(status, length, find_etag(headers));
}

// The store makes the copy itself, so no content passes through this computer. X-Copy-From takes
// container and name, not a full address, and the body is empty, hence the length of 0.
std::shared_ptr<CancellationToken> session::copy_object(const std::string& source, const std::string& destination,
                                                        status_done done) const {
  if (!is_addressable_path(source) || !is_addressable_path(destination)) {
    done(0);
    return nullptr;
  }
  return authorised().request(
      http_method::put, object_url(destination), {{"Content-Length", "0"}, {"X-Copy-From", container + "/" + source}},
      {},
      [done = std::move(done)](int status, const std::vector<Header>& headers, std::string body) {
        on_status_reply(done, status, headers, body);
      });
}

// A folder is an empty object whose name ends in a slash: "photos" is stored as "photos/". The
// slash is added after the check, so path has to come without one, or its last segment would be
// empty.
std::shared_ptr<CancellationToken> session::create_folder(const std::string& path, reply_done done) const {
  if (!is_addressable_path(path)) {
    // The reason goes where the reply body would be, so the caller can show it like an answer from
    // the store.
    done(0, {}, refused_name_text);
    return nullptr;
  }
  // The object store refuses a PUT without a length (411), and not every
  // transport adds one to an empty body.
  return authorised().request(http_method::put, object_url(path + "/"),
                              {{"Content-Type", "application/pseudo-folder"}, {"Content-Length", "0"}}, {},
                              std::move(done));
}

// A 404 is passed on as it is; callers that count a missing object as deleted decide that
// themselves.
std::shared_ptr<CancellationToken> session::delete_object(const std::string& name, status_done done) const {
  return bodiless_request(*this, http_method::delete_, name, std::move(done));
}

std::shared_ptr<CancellationToken> session::head_object(const std::string& name, status_done done) const {
  return bodiless_request(*this, http_method::head, name, std::move(done));
}

std::shared_ptr<CancellationToken> session::upload_object(const std::string& name, const std::string& local_path,
                                                          const std::string& content_type, const upload_copy& copy,
                                                          progress_done progress, transfer_done done) const {
  if (!is_addressable_path(name)) {
    done(0, 0, {0, 0});
    return nullptr;
  }
  std::vector<Header> headers;
  // Without a type no header is sent, and the choice is left to the sender or the store.
  if (!content_type.empty()) headers.emplace_back("Content-Type", content_type);
  return authorised().upload(
      http_method::put, object_url(name), local_path, std::move(headers), copy, upload_check_of(name), std::move(progress),
      [done = std::move(done)](int status, const std::vector<Header>& headers, long long length) {
        on_transfer_reply(done, status, headers, length);
      });
}

std::shared_ptr<CancellationToken> session::download_object(const std::string& name, const std::string& local_path,
                                                            unsigned long long expected_size, md5_pair expected_md5,
                                                            progress_done progress, transfer_done done) const {
  if (!is_addressable_path(name)) {
    done(0, 0, {0, 0});
    return nullptr;
  }
  // The expected size and MD5 go to the sender with the request; the callback only passes on the
  // outcome with the ETag.
  return authorised().download(
      object_url(name), local_path, {}, expected_size, expected_md5, std::move(progress),
      [done = std::move(done)](int status, const std::vector<Header>& headers, long long length) {
        on_transfer_reply(done, status, headers, length);
      });
}

}  // namespace ov::openstack
