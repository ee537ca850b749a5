#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/openstack/authorised_sender.h"
#include "services/openstack/etag.h"
#include "services/openstack/large_object.h"
#include "services/openstack/object_list.h"
#include "services/openstack/ranged_listing.h"
#include "services/openstack/token_renewal.h"
#include "services/platform/cancellation_token.h"
#include "services/platform/header.h"
#include "services/platform/plat.h"
#include "services/platform/progress.h"
#include "services/platform/transport_rules.h"
#include "services/text/secret_text.h"

namespace ov::openstack {

// One signed-in user of the storage platform: the token that authorises
// every request, the object store's public URL from the identity service's
// catalogue, and the user's container. Made by a successful sign_in, which
// also gives it what renews the token when the store refuses it; every
// request goes out through authorised() and so with the current token.
class session {
 public:
  // The new session, or none; when the reply named a storage address that
  // the token may not be sent to, `refusal` says why in plain words for the
  // person signing in (empty for every other failure).
  using sign_in_done = std::function<void(std::unique_ptr<session> made, std::string refusal)>;

  plat* platform = nullptr;  // not owned; outlives every session
  std::string token;         // as signed in; a renewal keeps the current one
  std::string storage_url;
  std::string container;
  // What the identity service said was left of the token's life, in
  // seconds; -1 when it did not say.
  long long token_seconds_left = -1;
  // None: `token` is sent for good, and a 401 is final.
  std::shared_ptr<token_renewal> renewal;

  session() = default;
  session(plat* on, std::string signed_in_token, std::string at, std::string of)
      : platform(on), token(std::move(signed_in_token)), storage_url(std::move(at)), container(std::move(of)) {}
  // The sign-in's credentials go with the session.
  ~session();
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // The one way out for a request to the object store.
  authorised_sender authorised() const { return {platform, token, renewal}; }

  // Asks the identity service at `identity_url` (its complete tokens
  // endpoint, a deployment setting of the caller) for a token with password
  // credentials. done runs once, on the platform's thread, with the new
  // session or with none.
  static std::shared_ptr<CancellationToken> sign_in(plat* platform, const std::string& user_name,
                                                    const secret_text& password, const std::string& tenant_name,
                                                    const std::string& identity_url, sign_in_done done);

  // The token request behind sign_in and every renewal of its token: done
  // gets the reply's status (0 when none came) with what sign_in gives.
  // The body, which holds the password, is wiped once the request ends.
  using token_done = std::function<void(int status, std::unique_ptr<session> made, std::string refusal)>;
  static std::shared_ptr<CancellationToken> request_token(plat* platform, const std::string& user_name,
                                                          const secret_text& password, const std::string& tenant_name,
                                                          const std::string& identity_url, token_done done);

  // The token request's body, exactly as sent.
  static secret_text sign_in_body(const std::string& user_name, const secret_text& password,
                                  const std::string& tenant_name);

  // Why a storage address with this fault is refused, in plain words.
  static std::string storage_address_refusal(address_fault fault);

  static void on_sign_in_reply(plat* platform, const sign_in_done& done, const std::string& user_name, int status,
                               const std::vector<Header>& headers, const std::string& body);

  using object_list_done = std::function<void(object_list)>;
  using names_done = std::function<void(std::vector<std::string>)>;
  // Where the listings' pages are read: each reply's completion hands the
  // work of its page (reading, the next request, done) to it. Without one
  // that work runs where the reply is delivered.
  using page_reader = std::function<void(std::function<void()> work)>;

  // The JSON listing of the container: names, sizes, hashes, times and
  // types. Delimiter mode 1 asks for "/" as delimiter; limit 0 asks for the
  // whole listing, fetched page by page; a no-newest flag of 0 asks for the
  // object store's newest copy. done runs once, where the reader runs the
  // last page (the platform's thread without one); the listing's text lives
  // only while it runs. A failure, a listing past its budget
  // (listing_budget.h), and a first page answered anything but 200 give an
  // empty list with null text.
  std::shared_ptr<CancellationToken> list_objects(int delimiter_mode, const std::string& prefix, int limit,
                                                  const std::pair<std::string, std::string>& markers,
                                                  const std::string& path, int no_newest, object_list_done done,
                                                  page_reader reader = {}) const;

  // The plain listing: every object name, fetched page by page. A prefix
  // lists one folder level below it. Failures give an empty vector. It
  // cannot carry a name that holds a line break: the JSON listings can.
  std::shared_ptr<CancellationToken> list_names(const std::string& prefix, const std::string& marker, names_done done,
                                                page_reader reader = {}) const;

  // The whole container's JSON listing for the sign-in, page by page, in
  // name ranges listed at once under one budget (ranged_listing.h): its
  // first request goes out now, the ranges follow once cut() names them.
  std::pair<std::shared_ptr<ranged_listing>, std::shared_ptr<CancellationToken>> list_all_pages(
      ranged_listing::page_taker take, ranged_listing::finished done, page_reader reader = {},
      std::size_t budget_bytes = listing_budget::default_bytes) const;

  using status_done = std::function<void(int status)>;
  using reply_done = std::function<void(int status, const std::vector<Header>& headers, std::string body)>;
  using progress_done = std::function<void(Progress)>;
  using transfer_done = std::function<void(int status, long long length, md5_pair etag)>;

  // Object operations. Each hands the raw HTTP status to done, once, on the
  // platform's thread (0 when no reply arrived, unsent_status for a request
  // cancelled before the transport sent it, unsent_request.h); the caller
  // decides what it means. Object names are used exactly as given (see object_url). A name
  // that cannot be addressed (object_names.h) makes no request: done gets
  // status 0 at once, on the calling thread, and the token is empty.

  // A server-side copy: PUT to the destination with X-Copy-From.
  std::shared_ptr<CancellationToken> copy_object(const std::string& source, const std::string& destination,
                                                 status_done done) const;
  // A pseudo-folder: an empty object named by the path and "/".
  std::shared_ptr<CancellationToken> create_folder(const std::string& path, reply_done done) const;
  std::shared_ptr<CancellationToken> delete_object(const std::string& name, status_done done) const;
  // Asks whether the object is there: 200 to 299 when it is, 404 when not.
  std::shared_ptr<CancellationToken> head_object(const std::string& name, status_done done) const;
  // Sends a local file; an empty content type sends no Content-Type. The
  // platform leaves the copy of the bytes sent that `copy` asks for, and
  // when the reply names no MD5 of what the store took, learns it from a
  // HEAD of the object or from its listing (upload_check_of).
  std::shared_ptr<CancellationToken> upload_object(const std::string& name, const std::string& local_path,
                                                   const std::string& content_type, const upload_copy& copy,
                                                   progress_done progress, transfer_done done) const;
  // Fetches into a local file; the expected size and digest let the
  // platform resume a partial file.
  std::shared_ptr<CancellationToken> download_object(const std::string& name, const std::string& local_path,
                                                     unsigned long long expected_size, md5_pair expected_md5,
                                                     progress_done progress, transfer_done done) const;

  // A storage request with no body of its own to read: through
  // authorised(), with the current token first, then the caller's headers.
  std::shared_ptr<CancellationToken> authorised_request(http_method method, const std::string& url,
                                                        std::vector<Header> headers, const std::string& body,
                                                        plat::http_done done) const;

  using facts_done = std::function<void(int status, large_object_facts facts)>;
  // A HEAD that tells what the object is as a large object.
  std::shared_ptr<CancellationToken> inspect_object(const std::string& name, facts_done done) const;
  using segments_done = std::function<void(int status, bool readable, std::vector<segment_name> segments)>;
  // Reads a static large object's manifest (?multipart-manifest=get): the
  // segments it lists (read_static_segments). `readable` is false for a
  // reply that is no manifest, or a manifest that names a segment outside
  // this account's plain names; the segments are then none.
  std::shared_ptr<CancellationToken> read_static_manifest(const std::string& name, segments_done done) const;
  // Whether a segment may be deleted, asked for each candidate.
  using segment_filter = std::function<bool(const std::string& object)>;
  // A static large object's delete: its manifest alone, then, once the
  // manifest is gone, the segments given (those the caller chose of what
  // the manifest lists), in bulk requests. done gets the manifest's status:
  // the file is gone with it, and a segment that could not be deleted is no
  // longer part of any file.
  std::shared_ptr<CancellationToken> delete_static_object(const std::string& name, std::vector<segment_name> segments,
                                                          status_done done) const;
  // A dynamic large object's delete: its manifest alone, then, once the
  // manifest is gone, every object of `segment_container` whose name lies in
  // `folder` (segment_folder) and that `may_take` lets go, a page of the
  // listing at a time. done gets the manifest's status, as above.
  std::shared_ptr<CancellationToken> delete_dynamic_object(const std::string& name,
                                                           const std::string& segment_container,
                                                           const std::string& folder, segment_filter may_take,
                                                           status_done done) const;
  // A server-side copy of a large object's manifest itself, not of its
  // content: the copy names the same segments.
  std::shared_ptr<CancellationToken> copy_manifest(const std::string& source, const std::string& destination,
                                                   status_done done) const;
  // Fetches a large object, whose bytes no MD5 names: it counts only whole,
  // exactly `expected_size` long, and, when `tag` is not (0, 0), from a
  // reply whose ETag is that tag.
  std::shared_ptr<CancellationToken> download_large_object(const std::string& name, const std::string& local_path,
                                                           unsigned long long expected_size, md5_pair tag,
                                                           progress_done progress, transfer_done done) const;

  // A HEAD of the object with the reply's headers: the size and the tag
  // the store serves under the name. A name that cannot be addressed
  // makes no request: done gets status 0 at once.
  std::shared_ptr<CancellationToken> head_object_reply(const std::string& name, reply_done done) const;
  // A HEAD of the container: its versioning and its quota.
  std::shared_ptr<CancellationToken> head_container(reply_done done) const;
  // The store's /info at the proxy's root: the limits it applies. A storage
  // URL without a root to find it at gives status 0 at once.
  std::shared_ptr<CancellationToken> read_info(reply_done done) const;

  static void on_status_reply(const status_done& done, int status, const std::vector<Header>& headers,
                              const std::string& body);
  static void on_transfer_reply(const transfer_done& done, int status, const std::vector<Header>& headers,
                                long long length);

  // Where an upload of the object learns the store's MD5 of it when the
  // reply names none: the one-entry JSON listing from its name on.
  upload_check upload_check_of(const std::string& name) const;

  // The storage URL, "/" and the container.
  std::string container_url() const;
  // The container URL, "/" and the object name exactly as given: callers
  // pass names already encoded for a URL path.
  std::string object_url(const std::string& name) const;
};

// The MD5 that a JSON listing's body gives the object of that name (as the
// store keeps it, decoded), as 32 lowercase hexadecimal digits; empty when
// the object is not listed there or without a digest.
std::string listed_md5(const std::string& body, const std::string& stored_name);

}  // namespace ov::openstack
