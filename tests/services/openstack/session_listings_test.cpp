/*
 * Checks the JSON, plain and ranged listings of a session's container by playing the object store
 * through a fake platform. A test starts a listing, waits for a request by its index, replies to
 * that index and reads the result from a future that the done callback fills. The wait has to come
 * before the reply, because a later page's request goes out only once an earlier reply has been
 * handled. The ranged tests also hand the listing its range ends through cut, collect pages per
 * range and join them in range order. Longer runs use a small model store and a loop that answers
 * requests until the result is there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "services/openstack/listing_ranges.h"
#include "services/openstack/listing_tail.h"
#include "services/openstack/session.h"
#include "services/text/percent_encode.h"
#include "support/fake_plat.h"

namespace {

using ov::Header;
using ov::openstack::object_list;
using ov::openstack::ranged_listing;
using ov::openstack::session;
using ov::test::completed;
using strings = std::vector<std::string>;

// Must equal the base URL and container name given to the fixture's session, joined by a slash.
// The @ stays as it is in the path, while query values are percent-encoded.
const std::string container = "http://127.0.0.1:8080/v1/AUTH_alice/alice@example.com";

// What a JSON listing delivered, copied out while done ran.
struct seen_list {
  // Taken from a null list.text, which is what tells a failed listing from one that succeeded with
  // no entries.
  bool failed = false;
  strings names;  // decoded
  strings raw_names;
  // One element for each object, so that it lines up with names by index; an entry without a size
  // gives an empty string.
  strings bytes;
  strings subdirs;
};

// Names go into the body verbatim, so a caller has to pass them already escaped for JSON. Each
// entry reports a size of 3, which the tests of sizes rely on.
std::string json_page(const strings& names) {
  std::string body = "[";
  for (const auto& name : names) {
    // The body starts as the bracket alone, one character long, so a greater length means an entry
    // is already there and a comma is needed.
    if (body.size() > 1) body += ",";
    body += R"({"hash":"d41d8cd98f00b204e9800998ecf8427e","last_modified":"2026-12-15T17:56:47.424830",)"
            R"("bytes":3,"name":")" +
            name + R"(","content_type":"text/plain"})";
  }
  return body + "]";
}

// The last name gets its line break too, and no names give an empty body.
std::string plain_page(const strings& names) {
  std::string body;
  for (const auto& name : names) body += name + "\n";
  return body;
}

class Listings : public ::testing::Test {
 protected:
  // Starts a JSON listing and returns a future for its copied result. The promise is shared
  // because the callback outlives this call, and the token is stored because letting go of it
  // would abandon the listing before it delivers.
  std::future<seen_list> list_objects(int delimiter, const std::string& prefix, int limit,
                                      std::pair<std::string, std::string> markers, const std::string& path,
                                      int no_newest) {
    auto promise = std::make_shared<std::promise<seen_list>>();
    tokens.push_back(
        account.list_objects(delimiter, prefix, limit, markers, path, no_newest, [promise](object_list list) {
          // The entries are spans into the list's text, so they are turned into strings here,
          // while the list passed to the callback still exists.
          seen_list seen;
          seen.failed = list.text == nullptr;
          for (const auto& object : list.objects) {
            seen.names.push_back(list.decoded(object.name));
            seen.raw_names.push_back(list.raw(object.name));
            seen.bytes.push_back(list.raw(object.bytes));
          }
          for (const auto& subdir : list.subdirs) seen.subdirs.push_back(list.decoded(subdir));
          promise->set_value(seen);
        }));
    return promise->get_future();
  }

  // These arguments each leave their part of the request out: delimiter 0, limit 0 and empty
  // strings add no query pair, and no_newest 1 omits the X-Newest header.
  std::future<seen_list> list_all_objects() { return list_objects(0, "", 0, {}, "", 1); }

  // The callback gets bare strings with no sign of failure, so a failed listing and an empty
  // container both arrive as an empty vector.
  std::future<strings> list_names(const std::string& prefix = "", const std::string& marker = "") {
    auto promise = std::make_shared<std::promise<strings>>();
    tokens.push_back(account.list_names(prefix, marker, [promise](strings names) { promise->set_value(names); }));
    return promise->get_future();
  }

  // Waits for the request before reading its URL, and many tests call it for that wait alone. If
  // none comes, the placeholder text makes a comparison fail readably instead of dereferencing an
  // empty result.
  std::string url(std::size_t index) {
    const auto request = platform.wait_for_request(index);
    return request ? request->url : "<no request>";
  }

  // Declared before the session, which keeps working with its address, so that it is destroyed
  // after it.
  ov::test::fake_plat platform;
  session account{&platform, "AUTH_tk", "http://127.0.0.1:8080/v1/AUTH_alice", "alice@example.com"};
  // Declared last and so destroyed first: listings still open are released while the session and
  // the platform exist.
  std::vector<std::shared_ptr<ov::CancellationToken>> tokens;
};

TEST_F(Listings, TheFullJsonListingAsksForTheWholeContainerWithTheTokenAlone) {
  auto result = list_all_objects();
  const auto request = platform.wait_for_request(0);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, ov::http_method::get);
  EXPECT_EQ(request->url, container + "?format=json");
  EXPECT_EQ(request->headers, (std::vector<Header>{{"X-Auth-Token", "AUTH_tk"}}));
  EXPECT_EQ(request->body, "");
  // An empty array ends the listing after one request. The result has no names yet is not failed,
  // since its text is not null.
  platform.reply(0, 200, {}, "[]");
  const auto seen = completed(result);
  EXPECT_FALSE(seen.failed);
  EXPECT_TRUE(seen.names.empty());
}

TEST_F(Listings, EveryQueryPairInOrderWithItsValueEncoded) {
  // Delimiter 1 sends a slash as the delimiter, and no_newest 0 adds the X-Newest header. A
  // negative limit goes out unchanged, and slashes inside values are encoded, so p/q becomes
  // p%2Fq.
  auto result = list_objects(1, "docs/a b", -25, {"m&1", "z#9"}, "p/q", 0);
  const auto request = platform.wait_for_request(0);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->url, container +
                              "?format=json&delimiter=%2F&prefix=docs%2Fa%20b&limit=-25&marker=m%261"
                              "&end_marker=z%239&path=p%2Fq");
  EXPECT_EQ(request->headers, (std::vector<Header>{{"X-Auth-Token", "AUTH_tk"}, {"X-Newest", "true"}}));
  platform.reply(0, 200, {}, "[]");
  completed(result);
}

TEST_F(Listings, DelimiterModeOtherThanOneAndLimitZeroSendNothing) {
  // Delimiter mode is compared with exactly 1, so 2 adds nothing although it is not zero. Empty
  // markers leave out both marker pairs.
  auto result = list_objects(2, "", 0, {"", ""}, "", 7);
  EXPECT_EQ(url(0), container + "?format=json");
  platform.reply(0, 200, {}, "[]");
  completed(result);
}

TEST_F(Listings, AJsonListingDeliversEntriesAndSubdirsWithNamesDecoded) {
  auto result = list_all_objects();
  url(0);
  // Covers both kinds of entry: the subdir goes to its own list, and the two names go to the
  // objects. The last entry has no size, which has to read as an empty string, not as the size of
  // its neighbour.
  platform.reply(0, 200, {}, R"([{"subdir":"caf\u00e9/"},{"name":"caf\u00e9 \"x\".txt","bytes":12},{"name":"b"}])");
  // A first page with entries is followed by a second request, because one page alone does not
  // show whether the store has more.
  url(1);
  platform.reply(1, 200, {}, "[]");
  const auto seen = completed(result);
  EXPECT_EQ(seen.names, (strings{"caf\xc3\xa9 \"x\".txt", "b"}));
  EXPECT_EQ(seen.raw_names, (strings{R"(caf\u00e9 \"x\".txt)", "b"}));
  EXPECT_EQ(seen.bytes, (strings{"12", ""}));
  EXPECT_EQ(seen.subdirs, (strings{"caf\xc3\xa9/"}));
}

TEST_F(Listings, PagesFollowTheLastDecodedNameUntilAShorterPage) {
  auto result = list_all_objects();
  url(0);
  platform.reply(0, 200, {}, json_page({"a", "b", "caf\\u00e9 #1"}));
  EXPECT_EQ(url(1), container + "?format=json&marker=caf%C3%A9%20%231");
  platform.reply(1, 200, {}, json_page({"d", "e", "f"}));
  EXPECT_EQ(url(2), container + "?format=json&marker=f");
  // One name after pages of three marks the end, so no fourth request is made to find an empty
  // page.
  platform.reply(2, 200, {}, json_page({"g"}));
  const auto seen = completed(result);
  EXPECT_EQ(seen.names, (strings{"a", "b", "caf\xc3\xa9 #1", "d", "e", "f", "g"}));
  EXPECT_EQ(platform.request_count(), 3u);
}

TEST_F(Listings, SpansOfEveryPageIndexTheOneText) {
  auto result = list_all_objects();
  url(0);
  platform.reply(0, 200, {}, json_page({"a1", "a2"}));
  url(1);
  // The leading blank and line break shift this page's entries by two bytes. Spans that ignored
  // them, or that still counted from the start of their own page, would cut out the wrong text.
  platform.reply(1, 200, {}, " \n" + json_page({"b1", "b2"}));
  url(2);
  platform.reply(2, 200, {}, "[]");
  const auto seen = completed(result);
  EXPECT_EQ(seen.raw_names, (strings{"a1", "a2", "b1", "b2"}));
  EXPECT_EQ(seen.bytes, (strings{"3", "3", "3", "3"}));
}

TEST_F(Listings, AFailedLaterPageFailsTheWholeListing) {
  // A later page has to be exactly 200; even 201, a success in HTTP terms, fails the listing. The
  // name already read from the first page is not delivered as a partial result.
  for (const int status : {0, 500, 412, 201}) {
    // A platform and session for each status keep the request indexes starting at 0.
    ov::test::fake_plat own;
    session other{&own, "t", "http://s", "c"};
    std::promise<bool> failed;
    auto token = other.list_objects(0, "", 0, {}, "", 1,
                                    [&failed](object_list list) { failed.set_value(list.text == nullptr); });
    own.wait_for_request(0);
    own.reply(0, 200, {}, json_page({"a"}));
    own.wait_for_request(1);
    own.reply(1, status, {}, "error text");
    auto future = failed.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(future.get()) << status;
  }
}

TEST_F(Listings, AFirstPageOtherThan200IsAnEmptyFailedList) {
  // The body sent with each status is a readable page naming an object, so an empty result shows
  // that the status alone decides. For a JSON listing even 204 counts as a failure.
  for (const int status : {204, 0, 401, 404, 503}) {
    ov::test::fake_plat own;
    session other{&own, "t", "http://s", "c"};
    std::promise<bool> failed;
    auto token = other.list_objects(0, "", 0, {}, "", 1, [&failed](object_list list) {
      failed.set_value(list.text == nullptr && list.objects.empty() && list.subdirs.empty());
    });
    own.wait_for_request(0);
    own.reply(0, status, {}, json_page({"a"}));
    auto future = failed.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(future.get()) << status;
  }
}

TEST_F(Listings, ALimitAsksForOnePage) {
  auto result = list_objects(0, "", 2, {}, "", 1);
  EXPECT_EQ(url(0), container + "?format=json&limit=2");
  // Without a limit, a first page of two names would bring a second request; with one, the listing
  // ends here.
  platform.reply(0, 200, {}, json_page({"a", "b"}));
  EXPECT_EQ(completed(result).names, (strings{"a", "b"}));
  EXPECT_EQ(platform.request_count(), 1u);
}

TEST_F(Listings, ASyntaxErrorEndsTheListingWithWhatClosedBeforeIt) {
  auto result = list_all_objects();
  url(0);
  // The third entry breaks off after its key. The two closed entries are delivered and no further
  // page is asked for, whereas a ranged listing ends as unreadable on such a page.
  platform.reply(0, 200, {}, R"([{"name":"a"},{"name":"b"},{"name")");
  EXPECT_EQ(completed(result).names, (strings{"a", "b"}));
  EXPECT_EQ(platform.request_count(), 1u);
}

TEST_F(Listings, AMarkerThatDoesNotMoveForwardEndsThePaging) {
  auto result = list_objects(0, "", 0, {"m", ""}, "", 1);
  EXPECT_EQ(url(0), container + "?format=json&marker=m");
  // The last name, c, sorts before the marker m that was sent. Paging on from c would go backwards
  // and could repeat for ever, so the listing stops and delivers what it has.
  platform.reply(0, 200, {}, json_page({"b", "c"}));
  EXPECT_EQ(completed(result).names, (strings{"b", "c"}));
  EXPECT_EQ(platform.request_count(), 1u);
}

TEST_F(Listings, TheFullPlainListingAsksForTheWholeContainer) {
  auto result = list_names();
  const auto request = platform.wait_for_request(0);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->url, container + "?format=plain");
  EXPECT_EQ(request->headers, (std::vector<Header>{{"X-Auth-Token", "AUTH_tk"}}));
  // Both kinds of line break end a name and the empty line is skipped. Blanks around a name belong
  // to it, so the next marker has to carry them as %20%20third%20.
  platform.reply(0, 200, {}, "first\r\nsecond\n\n  third \n");
  EXPECT_EQ(url(1), container + "?format=plain&marker=%20%20third%20");
  // A 204 after a page with names is a normal end, so the three names are delivered.
  platform.reply(1, 204);
  EXPECT_EQ(completed(result), (strings{"first", "second", "  third "}));
}

TEST_F(Listings, APrefixListsOneFolderLevel) {
  // A prefix without a final slash gets one, and the delimiter pair is added with it; the second
  // listing below shows that an existing slash is not doubled.
  auto with_slash_added = list_names("photos/2024", "x y");
  EXPECT_EQ(url(0), container + "?format=plain&delimiter=%2F&prefix=photos%2F2024%2F&marker=x%20y");
  platform.reply(0, 200, {}, "");
  EXPECT_TRUE(completed(with_slash_added).empty());
  auto kept = list_names("photos/");
  EXPECT_EQ(url(1), container + "?format=plain&delimiter=%2F&prefix=photos%2F");
  platform.reply(1, 204);
  completed(kept);
}

TEST_F(Listings, PlainPagesRunUntilAShorterPage) {
  auto result = list_names();
  url(0);
  platform.reply(0, 200, {}, plain_page({"a", "b"}));
  EXPECT_EQ(url(1), container + "?format=plain&marker=b");
  platform.reply(1, 200, {}, plain_page({"c", "d"}));
  EXPECT_EQ(url(2), container + "?format=plain&marker=d");
  // The first page's two names set the size to compare with: two more continue the listing, one
  // ends it without another request.
  platform.reply(2, 200, {}, plain_page({"e"}));
  EXPECT_EQ(completed(result), (strings{"a", "b", "c", "d", "e"}));
}

TEST_F(Listings, AFailedPlainPageFailsTheWholeListing) {
  auto result = list_names();
  url(0);
  platform.reply(0, 200, {}, plain_page({"a", "b"}));
  url(1);
  // The two names of the first page are dropped, since a caller given them could not tell a
  // partial listing from a whole one.
  platform.reply(1, 503, {}, "busy");
  EXPECT_TRUE(completed(result).empty());
}

TEST_F(Listings, AnEmptyContainerLooksLikeAFailure) {
  auto result = list_names();
  url(0);
  platform.reply(0, 204);
  EXPECT_TRUE(completed(result).empty());
}

TEST_F(Listings, CancellingStopsThePageInFlight) {
  auto result = list_names();
  url(0);
  platform.reply(0, 200, {}, plain_page({"a"}));
  url(1);
  // The chain may take the second page's token only after this cancel; it
  // cancels that page as soon as it does.
  tokens.back()->cancel();
  // Cancelling still runs the done callback, with an empty result, whereas releasing the token
  // means it is not called at all.
  EXPECT_TRUE(completed(result).empty());
  EXPECT_TRUE(platform.cancelled(1));
  EXPECT_EQ(platform.request_count(), 2u);
}

// A reader is handed each page's work: nothing of a page is read, no next
// page asked for and nothing delivered until the reader runs it.
TEST_F(Listings, EachPageIsReadWhereTheReaderRunsIt) {
  // Guards the queue, which the reader fills from wherever a reply is handled while the test
  // empties it from its own thread.
  std::mutex mutex;
  std::vector<std::function<void()>> handed;
  auto reader = [&mutex, &handed](std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex);
    handed.push_back(std::move(work));
  };
  // Runs the work queued so far and returns how many pieces there were. The queue is swapped out
  // under the lock and run after it is released, so work that hands over more work does not lock
  // the same mutex twice.
  const auto run_handed = [&mutex, &handed] {
    std::vector<std::function<void()>> works;
    {
      std::lock_guard<std::mutex> lock(mutex);
      works.swap(handed);
    }
    for (auto& work : works) work();
    return works.size();
  };
  std::promise<strings> names;
  auto names_token = account.list_names(
      "", "", [&names](strings got) { names.set_value(got); }, reader);
  std::promise<seen_list> objects;
  auto objects_token = account.list_objects(
      0, "", 0, {}, "", 1,
      [&objects](object_list list) {
        seen_list seen;
        for (const auto& object : list.objects) seen.names.push_back(list.decoded(object.name));
        objects.set_value(seen);
      },
      reader);
  // Index 1 exists once both listings have asked for their first page. Which came first is not
  // assumed; the format in the URL tells, and 1 - plain is the index of the other.
  url(1);
  const bool plain_first = platform.requests()[0].url.find("format=plain") != std::string::npos;
  const std::size_t plain = plain_first ? 0 : 1;
  platform.reply(plain, 200, {}, plain_page({"a", "b"}));
  platform.reply(1 - plain, 200, {}, json_page({"a", "b"}));
  // Lets the replies be handled before counting, so that a count of two shows the listings waiting
  // and not merely a platform that is still busy.
  platform.drain();
  EXPECT_EQ(platform.request_count(), 2u) << "the pages wait for the reader";
  EXPECT_EQ(run_handed(), 2u);
  url(3);
  // The second pages are requests 2 and 3 in either order. As the two indexes add up to 5, 5 -
  // next_plain is the JSON one.
  const std::size_t next_plain = platform.requests()[2].url.find("format=plain") != std::string::npos ? 2 : 3;
  EXPECT_EQ(platform.requests()[next_plain].url, container + "?format=plain&marker=b");
  EXPECT_EQ(platform.requests()[5 - next_plain].url, container + "?format=json&marker=b");
  platform.reply(next_plain, 204);
  platform.reply(5 - next_plain, 200, {}, "[]");
  platform.drain();
  auto names_future = names.get_future();
  auto objects_future = objects.get_future();
  // The last replies are in, but their work is still queued, so nothing may have been delivered
  // yet.
  EXPECT_EQ(names_future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(run_handed(), 2u);
  EXPECT_EQ(completed(names_future), (strings{"a", "b"}));
  EXPECT_EQ(completed(objects_future).names, (strings{"a", "b"}));
}

TEST_F(Listings, ReleasingTheTokenAbandonsTheListing) {
  bool called = false;
  {
    // This token lives only in the inner block and is not put into tokens, so leaving the block
    // releases the listing while its second page is open.
    auto token = account.list_names("", "", [&called](strings) { called = true; });
    url(0);
    platform.reply(0, 200, {}, plain_page({"a"}));
    url(1);
  }
  // The page's completion may still hold the listing for a moment.
  platform.drain();
  EXPECT_TRUE(platform.abandoned(1));
  // A reply to an abandoned request is refused and returns false, and the callback stays uncalled.
  EXPECT_FALSE(platform.reply(1, 200, {}, ""));
  platform.drain();
  EXPECT_FALSE(called);
}

// A container as the object store lists it: names in bytewise order, pages
// of at most `page_size` after the marker and before the end marker (both
// exclusive), the JSON names escaped the store's way, 204 for a plain page
// with nothing in it.
struct store_listing {
  strings names;
  // Kept small so that a handful of names already needs several pages.
  std::size_t page_size = 3;

  // Returns the decoded value of a pair, or an empty string if it is missing. The leading & keeps
  // marker from matching inside end_marker, and it also means the first pair after the ? is not
  // found; in listing URLs that is the format.
  static std::string query_value(const std::string& url, const std::string& name) {
    const std::string key = "&" + name + "=";
    const auto at = url.find(key);
    if (at == std::string::npos) return {};
    const auto from = at + key.size();
    return ov::percent_decode(url.substr(from, url.find('&', from) - from));
  }

  // Writes a slash as \/, which JSON allows, so a/b is served as a\/b and the listing has to
  // decode it before using it as a marker. Control characters are not escaped, so names holding
  // them would make the page invalid JSON.
  static std::string json_escaped(const std::string& name) {
    std::string out;
    for (const char c : name) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (c == '/') {
        out += "\\/";
      } else {
        out += c;
      }
    }
    return out;
  }

  // The status and body for a listing URL.
  std::pair<int, std::string> answer(const std::string& url) const {
    const std::string marker = query_value(url, "marker");
    // A missing end marker has to be told from an empty value: comparing with an empty end would
    // reject each name, as no string sorts before it.
    const bool bounded = url.find("&end_marker=") != std::string::npos;
    const std::string end = query_value(url, "end_marker");
    strings page;
    for (const auto& name : names) {
      if (page.size() == page_size) break;
      if (name > marker && (!bounded || name < end)) page.push_back(name);
    }
    if (url.find("format=plain") != std::string::npos) {
      if (page.empty()) return {204, ""};
      return {200, plain_page(page)};
    }
    strings escaped;
    for (const auto& name : page) escaped.push_back(json_escaped(name));
    return {200, json_page(escaped)};
  }
};

// Answers every request the listing makes until it has delivered, the
// requests that are open at once in reverse order, so that later ranges
// come in before earlier ones; `status_for` may replace an answer's status
// (-1: it does not), and `spoil` change its body.
template <class T>
T serve(ov::test::fake_plat& platform, const store_listing& store, std::future<T>& result,
        const std::function<int(const std::string& url)>& status_for = {},
        const std::function<void(const std::string& url, std::string& body)>& spoil = {}) {
  // Requests below this index have been offered a reply. It starts at 0 even on a platform that
  // served earlier listings, so reply has to put up with requests that were settled before.
  std::size_t answered = 0;
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    // The wait is short because the listing may finish without another request; the loop then
    // looks at the result again.
    platform.wait_for_request(answered, std::chrono::milliseconds(20));
    const auto requests = platform.requests();
    // Counts down with i one past the index, since an unsigned index could not go below zero to
    // end the loop.
    for (std::size_t i = requests.size(); i > answered; --i) {
      auto [status, body] = store.answer(requests[i - 1].url);
      // Any value from 0 up replaces the status, so 0 itself can be tested; -1 keeps the store's
      // own.
      if (const int replaced = status_for ? status_for(requests[i - 1].url) : -1; replaced >= 0) status = replaced;
      if (spoil) spoil(requests[i - 1].url, body);
      platform.reply(i - 1, status, {}, body);
    }
    answered = requests.size();
    platform.drain();
  }
  return result.get();
}

// What a ranged listing gave: the names of each range's pages, decoded,
// joined in range order, and how it ended.
struct ranged_result {
  ranged_listing::outcome outcome = ranged_listing::outcome::failed;
  strings names;
  strings bytes;
};

// Fixture for listings read in ranges. A test gets the running listing as well as a future, so
// that it can choose when to call cut and can ask for the peak memory afterwards.
class RangedListings : public Listings {
 protected:
  // Starts the listing; `cut` is called with the ends once the first request
  // is out, unless the test cuts itself.
  std::future<ranged_result> all_pages(std::size_t budget = ov::openstack::listing_budget::default_bytes) {
    auto promise = std::make_shared<std::promise<ranged_result>>();
    // One pair of names and sizes for each range, indexed by range number. Pages of different
    // ranges arrive in any order, so they are kept apart until the end and joined then.
    auto parts = std::make_shared<std::vector<std::pair<strings, strings>>>();
    auto mutex = std::make_shared<std::mutex>();
    auto [run, token] = account.list_all_pages(
        [parts, mutex, this](std::size_t range, const object_list& page) {
          std::lock_guard<std::mutex> lock(*mutex);
          // A later range may deliver first; the ranges skipped over get empty parts that are
          // filled when their pages come.
          if (parts->size() <= range) parts->resize(range + 1);
          std::size_t kept = 0;
          // About what the sign-in keeps of each entry.
          for (const auto& object : page.objects) {
            (*parts)[range].first.push_back(page.decoded(object.name));
            (*parts)[range].second.push_back(page.raw(object.bytes));
            // The sum is returned to the listing as what this callback keeps of the page: a
            // two-character name counts 56 + 2 = 58 bytes.
            kept += 56 + (*parts)[range].first.back().size();
          }
          requests_at_take.push_back(platform.request_count());
          return kept;
        },
        [promise, parts, mutex](ranged_listing::outcome outcome) {
          std::lock_guard<std::mutex> lock(*mutex);
          ranged_result result;
          result.outcome = outcome;
          for (auto& part : *parts) {
            result.names.insert(result.names.end(), part.first.begin(), part.first.end());
            result.bytes.insert(result.bytes.end(), part.second.begin(), part.second.end());
          }
          promise->set_value(result);
        },
        {}, budget);
    listing = run;
    tokens.push_back(token);
    return promise->get_future();
  }

  // Calls cut even for an empty list, which means one range over the whole container, because the
  // listing holds back its first page until the ends are known.
  std::future<ranged_result> in_ranges(const strings& ends) {
    auto result = all_pages();
    listing->cut(ends);
    return result;
  }

  // The URLs of every request made so far.
  strings urls() const {
    strings out;
    for (const auto& request : platform.requests()) out.push_back(request.url);
    return out;
  }

  // The listing started last; starting another replaces this pointer, while the earlier token
  // stays in tokens.
  std::shared_ptr<ranged_listing> listing;
  // How many requests had been made when each page was taken.
  std::vector<std::size_t> requests_at_take;
};

TEST(ListingRanges, EachRangeRunsFromAfterThePreviousEndUpToAndIncludingItsOwn) {
  const strings ends{"a/", "caf\xc3\xa9"};
  // The store excludes the end marker, so a NUL byte is appended: a/ followed by NUL is the next
  // string after a/, which lets a/ itself in and nothing beyond it. The explicit length 3 keeps
  // that NUL, which a plain literal would lose.
  EXPECT_EQ(ov::openstack::range_markers(ends, 0), std::make_pair(std::string(), std::string("a/\0", 3)));
  EXPECT_EQ(ov::openstack::range_markers(ends, 1), std::make_pair(std::string("a/"), std::string("caf\xc3\xa9\0", 6)));
  EXPECT_EQ(ov::openstack::range_markers(ends, 2), std::make_pair(std::string("caf\xc3\xa9"), std::string()));
}

TEST(ListingRanges, EndsCutSortedNamesIntoEqualCounts) {
  const strings names{"a", "b", "c", "d", "e", "f", "g", "h"};
  // Eight names in four parts make two each, so the ends are the 2nd, 4th and 6th names, and g and
  // h fall to the last range, which needs no end.
  EXPECT_EQ(ov::openstack::equal_range_ends(names, 4), (strings{"b", "d", "f"}));
  EXPECT_EQ(ov::openstack::equal_range_ends(names, 1), strings{});
  EXPECT_EQ(ov::openstack::equal_range_ends({"a"}, 4), strings{}) << "nothing to cut";
  EXPECT_EQ(ov::openstack::equal_range_ends({"a", "a", "a", "b"}, 4), (strings{"a"})) << "no end twice";
}

// Whatever the ends, the ranges together give exactly what paging the whole
// container from the start gives, in the same order: names at the ends and
// beside them, names holding "/" (folders and their markers), line breaks,
// escapes and non-ASCII bytes, ranges that are empty and ranges of several
// pages, and a first page (asked for before the ends were known) that
// reaches past the first range's end.
TEST_F(RangedListings, RangesJoinToExactlyWhatSequentialPagingGives) {
  store_listing store;
  store.names = {"a",
                 "a!",
                 "a.txt",
                 "a/",
                 "a/b",
                 "a/b/c.txt",
                 "a0",
                 "b \"q\".txt",
                 "back\\slash",
                 "caf\xc3\xa9",
                 "caf\xc3\xa9/",
                 "caf\xc3\xa9/x",
                 "d",
                 "z",
                 "\xe6\x97\xa5\xe6\x9c\xac/\xe8\xaa\x9e.txt"};
  // The model store fills a page in vector order and stops when it is full, so unsorted names
  // would be skipped. Strings compare as unsigned bytes, which puts the non-ASCII names after z.
  std::sort(store.names.begin(), store.names.end());

  // The ordinary listing serves as the yardstick and is itself checked against the store first.
  // Its fifteen names fill five pages of three, followed by an empty one.
  auto whole_objects = list_all_objects();
  const seen_list sequential = serve(platform, store, whole_objects);
  ASSERT_EQ(sequential.names, store.names);

  // Ends need not be names in the store. The end 0 sorts before all of them, so the first page
  // lies wholly past the first range; its names have to be left to the second range or they would
  // come twice. The end \xff leaves the last range empty.
  const std::vector<strings> cuts = {{},
                                     {"a/"},
                                     {"a", "a/", "a/b/c.txt", "caf\xc3\xa9"},
                                     {"0", "a/b", "b", "caf\xc3\xa9/", "y", "\xff"},
                                     {"a!", "a.txt", "a/", "a/b", "a/b/c.txt", "a0", "z"}};
  for (const auto& ends : cuts) {
    const std::string trace = ends.empty() ? std::string("no ends") : ends.front();
    auto objects = in_ranges(ends);
    const ranged_result ranged = serve(platform, store, objects);
    EXPECT_EQ(ranged.outcome, ranged_listing::outcome::complete) << trace;
    EXPECT_EQ(ranged.names, sequential.names) << trace;
    EXPECT_EQ(ranged.bytes, sequential.bytes) << trace;
  }
}

TEST_F(RangedListings, TheFirstPageGoesOutBeforeTheRangesAndTheRestAtMostThreeAtOnce) {
  auto result = all_pages();
  ASSERT_TRUE(platform.wait_for_request(0));
  EXPECT_EQ(urls(), (strings{container + "?format=json"}));
  // In before the ranges are known: it waits for them.
  platform.reply(0, 200, {}, json_page({"a", "a b/x"}));
  platform.drain();
  EXPECT_EQ(platform.request_count(), 1u);
  // Four ends make five ranges. The first page holds a, and a b/x, which sorts after the end a b/
  // and so belongs to the second range; that range's own reply is empty here, which is why only a
  // survives.
  listing->cut({"a b/", "caf\xc3\xa9", "m&n", "x#"});
  ASSERT_TRUE(platform.wait_for_request(2));
  platform.drain();
  // The first page reached past its range's end: the first range is done,
  // and one more range starts beside the two that did.
  ASSERT_TRUE(platform.wait_for_request(3));
  platform.drain();
  EXPECT_EQ(urls(), (strings{container + "?format=json",
                             container + "?format=json&marker=a%20b%2F&end_marker=caf%C3%A9%00",
                             container + "?format=json&marker=caf%C3%A9&end_marker=m%26n%00",
                             container + "?format=json&marker=m%26n&end_marker=x%23%00"}));
  platform.reply(1, 200, {}, "[]");
  // A finished range frees a place for the fifth one, which has a marker but no end marker because
  // it runs to the end of the container.
  EXPECT_EQ(url(4), container + "?format=json&marker=x%23");
  platform.reply(2, 200, {}, "[]");
  platform.reply(3, 200, {}, "[]");
  platform.reply(4, 200, {}, json_page({"y"}));
  EXPECT_EQ(url(5), container + "?format=json&marker=y");
  platform.reply(5, 200, {}, "[]");
  const auto got = completed(result);
  EXPECT_EQ(got.outcome, ranged_listing::outcome::complete);
  EXPECT_EQ(got.names, (strings{"a", "y"}));
  EXPECT_EQ(platform.request_count(), 6u);
}

// The next page is asked for from the last name at the page's end before the
// page is read; when the reading finds another last name, that request is
// dropped unanswered and the right one made.
TEST_F(RangedListings, TheNextPageIsAskedForBeforeThePageIsRead) {
  auto result = in_ranges({});
  url(0);
  platform.reply(0, 200, {}, R"([{"name":"a","bytes":1},{"name":"b","bytes":2}])");
  // The guess comes from the end of the page's text, where b is the last name.
  EXPECT_EQ(url(1), container + "?format=json&marker=b");
  // A nested object at the end: its name is the last one written, but the
  // entry that closes last has none, which ends the listing.
  platform.reply(1, 200, {}, R"([{"name":"c","bytes":3},{"x":{"name":"zz","bytes":3},"bytes":1}])");
  EXPECT_EQ(url(2), container + "?format=json&marker=zz");
  const auto got = completed(result);
  EXPECT_EQ(got.outcome, ranged_listing::outcome::complete);
  // Entries are delivered as they close, so the nested zz comes before the object around it. That
  // outer object has no name and gives the empty string, which leaves no marker to go on from.
  EXPECT_EQ(got.names, (strings{"a", "b", "c", "zz", ""}));
  platform.drain();
  EXPECT_TRUE(platform.abandoned(2)) << "the guess was dropped";
  EXPECT_EQ(platform.request_count(), 3u);
  ASSERT_EQ(requests_at_take.size(), 2u);
  EXPECT_EQ(requests_at_take[0], 2u) << "the second page was asked for before the first was taken";
}

TEST_F(RangedListings, ARangeThatFailsFailsTheWholeListingAndStopsTheOthers) {
  store_listing store;
  store.names = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  for (const int status : {0, 503, 404}) {
    // Matches the first request of the middle range, the one that starts after c and has an end
    // marker; the other requests keep the store's answer.
    const auto fail_second = [status](const std::string& url) {
      return url.find("marker=c&end_marker") != std::string::npos ? status : -1;
    };
    auto objects = in_ranges({"c", "f"});
    EXPECT_EQ(serve(platform, store, objects, fail_second).outcome, ranged_listing::outcome::failed) << status;
  }
  // A range still open while another fails is cancelled.
  const std::size_t first = platform.request_count();
  auto objects = in_ranges({"c", "f"});
  ASSERT_TRUE(platform.wait_for_request(first + 2));
  // Fails the middle range while the ones on either side are unanswered, so both have to be
  // cancelled.
  platform.reply(first + 1, 500, {}, "busy");
  EXPECT_EQ(completed(objects).outcome, ranged_listing::outcome::failed);
  platform.drain();
  EXPECT_TRUE(platform.cancelled(first));
  EXPECT_TRUE(platform.cancelled(first + 2));
}

// A page answered 200 that is not a whole listing, wherever it comes (the
// first page, a page of another range, a later page of a range), fails the
// whole listing: what closed before the fault lacks every name after it.
TEST_F(RangedListings, APageThatCannotBeReadWholeFailsTheListing) {
  store_listing store;
  store.names = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  // Each spoils the entry of one name, given with its quotation marks.
  const std::vector<std::pair<const char*, std::function<void(std::string&, const std::string&)>>> spoilings = {
      {"a raw NUL in a name",
       [](std::string& body, const std::string& name) { body.insert(body.find(name) + 2, std::string(1, '\0')); }},
      {"cut off inside an object",
       [](std::string& body, const std::string& name) { body.resize(body.find(name) + name.size()); }},
      {"bytes that are not UTF-8",
       [](std::string& body, const std::string& name) { body.insert(body.find(name) + 2, "\xc3\x28"); }},
      {"a surrogate written as UTF-8",
       [](std::string& body, const std::string& name) { body.insert(body.find(name) + 2, "\xed\xa0\x80"); }},
      {"not JSON", [](std::string& body, const std::string&) { body = "<html>Service Unavailable</html>"; }},
  };
  for (const auto& [what, spoil] : spoilings) {
    // With the ends c and f and pages of three, b is on the first page, e in the second range and
    // j on the second page of the last range. The quotation marks keep a letter from matching
    // inside other text.
    for (const std::string name : {"\"b\"", "\"e\"", "\"j\""}) {
      SCOPED_TRACE(std::string(what) + " at " + name);
      auto objects = in_ranges({"c", "f"});
      // Spoils by what the body holds and not by URL, so the fault follows the name to whichever
      // request brings it.
      const auto result = serve(platform, store, objects, {}, [&](const std::string&, std::string& body) {
        if (body.find(name) != std::string::npos) spoil(body, name);
      });
      // Such a page came with status 200, and this outcome keeps it apart from failed, which
      // stands for a bad status or a cancelled listing.
      EXPECT_EQ(result.outcome, ranged_listing::outcome::unreadable);
    }
  }
}

TEST_F(RangedListings, AFailedFirstPageFailsTheListingBeforeTheRangesAreKnown) {
  auto result = all_pages();
  url(0);
  platform.reply(0, 503, {}, "busy");
  EXPECT_EQ(completed(result).outcome, ranged_listing::outcome::failed);
  // The listing has already ended, so the late ends must not start any range.
  listing->cut({"c"});
  platform.drain();
  EXPECT_EQ(platform.request_count(), 1u);
}

TEST_F(RangedListings, CancellingStopsEveryRange) {
  auto objects = in_ranges({"c", "f"});
  // Waits until the first page and both other ranges are open, so that the cancel has three
  // requests to stop.
  ASSERT_TRUE(platform.wait_for_request(2));
  tokens.back()->cancel();
  EXPECT_EQ(completed(objects).outcome, ranged_listing::outcome::failed);
  platform.drain();
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(platform.cancelled(i)) << i;
}

// A store whose pages are all full and never end: the listing holds at most
// its budget, pages and ranges together, and ends as over budget. Every
// request is bounded by what the budget has left, so the replies in flight
// fit in it too.
TEST_F(RangedListings, AnEndlessListingEndsOverBudget) {
  constexpr std::size_t budget = 256 * 1024;
  // Each page full, each after the one before.
  std::size_t page_number = 0;
  const auto endless_page = [&page_number] {
    strings names;
    for (int i = 0; i < 100; ++i) {
      char name[64];
      // Zero padding makes byte order follow page order, so each page sorts after the one before.
      // The names also sort after the end p, which puts them in the last range when there are
      // ranges.
      std::snprintf(name, sizeof name, "p%012zu-%03d", page_number, i);
      names.push_back(name);
    }
    ++page_number;
    return json_page(names);
  };
  for (const bool ranged : {false, true}) {
    SCOPED_TRACE(ranged ? "ranges" : "one range");
    std::size_t answered = platform.request_count();
    auto result = all_pages(budget);
    listing->cut(ranged ? strings{"h", "p"} : strings{});
    std::size_t sent = 0;
    std::size_t most_awaited = 0;
    // The cap of eight budgets stops the loop if the listing does not end by itself; the assertion
    // after the loop then reports it.
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && sent < 8 * budget) {
      platform.wait_for_request(answered, std::chrono::milliseconds(20));
      const auto requests = platform.requests();
      std::size_t awaited = 0;
      // Adds up the bounds of the open requests before any is answered, since each reply can set
      // off new ones and the sum would no longer describe one moment.
      for (std::size_t i = answered; i < requests.size(); ++i) awaited += requests[i].max_body;
      most_awaited = std::max(most_awaited, awaited);
      for (std::size_t i = answered; i < requests.size(); ++i) {
        EXPECT_GT(requests[i].max_body, 0u);
        EXPECT_LE(requests[i].max_body, budget);
        const std::string body = endless_page();
        // Counts only bodies that were accepted; a request the listing has dropped returns false.
        if (platform.reply(i, 200, {}, body)) sent += body.size();
      }
      answered = requests.size();
      platform.drain();
    }
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "still listing";
    EXPECT_EQ(result.get().outcome, ranged_listing::outcome::over_budget);
    EXPECT_LE(listing->peak_bytes(), budget);
    EXPECT_LE(most_awaited, budget);
  }
}

// Replies that never end (or are simply too long) are refused by the
// transport past their request's bound: the listing ends over budget, and
// the bounds of the replies it waited for at once stayed within it.
TEST_F(RangedListings, RepliesPastTheirBoundEndTheListingOverBudget) {
  constexpr std::size_t budget = 300 * 1024;
  auto result = in_ranges({"h", "p"});
  ASSERT_TRUE(platform.wait_for_request(2));
  platform.drain();
  const auto requests = platform.requests();
  std::size_t awaited = 0;
  for (const auto& request : requests) awaited += request.max_body;
  // This first listing runs on the default budget and is left unanswered; only the bounds it
  // reserves for its three requests matter.
  EXPECT_LE(awaited, ov::openstack::listing_budget::default_bytes);
  // At least 20000 times 200 bytes, about 4 MB, which is well past the whole budget of 307200
  // bytes and so past the bound of any one request.
  const std::string huge = json_page(strings(20000, std::string(200, 'n')));
  auto small = all_pages(budget);
  listing->cut({"h", "p"});
  const std::size_t first = requests.size();
  ASSERT_TRUE(platform.wait_for_request(first + 2));
  platform.drain();
  std::size_t small_awaited = 0;
  for (std::size_t i = first; i < first + 3; ++i) small_awaited += platform.requests()[i].max_body;
  EXPECT_LE(small_awaited, budget);
  // One reply that is too long ends the whole listing, as over budget and not as failed, while the
  // other two requests are still open.
  platform.reply(first + 1, 200, {}, huge);
  EXPECT_EQ(completed(small).outcome, ranged_listing::outcome::over_budget);
}

TEST(ListingTail, TheLastNameIsFoundFromTheEnd) {
  struct tail_case {
    const char* page;
    const char* name;
  };
  // The name may stand anywhere in the last entry, and a subdir counts as one. Escaped quotes
  // inside a value must not look like a new key, and the word name as a value or a bare array
  // element is no key. Where there is no name the result is empty.
  for (const tail_case& c : std::vector<tail_case>{
           {R"([{"name":"a","bytes":1},{"bytes":2,"name":"b"}])", "b"},
           {R"([{"name": "caf\u00e9 \"x\"", "bytes": 1, "hash": "h"}] )", "caf\xc3\xa9 \"x\""},
           {R"([{"name":"line\nbreak\\"}])", "line\nbreak\\"},
           {R"([{"name":"x\", \"name\": \"y"}])", "x\", \"name\": \"y"},
           {R"([{"subdir":"d/"}])", "d/"},
           {R"([{"hash":"name","bytes":1}])", ""},
           {R"([])", ""},
           {R"(["name"])", ""},
           {"", ""},
       }) {
    EXPECT_EQ(ov::openstack::last_listed_name(c.page), c.name) << c.page;
  }
}

}  // namespace
