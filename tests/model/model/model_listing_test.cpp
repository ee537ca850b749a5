#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/catalogue/catalogue_file.h"
#include "model/model/listing_page.h"
#include "model_fixture.h"
#include "services/openstack/listing_reader.h"
#include "services/text/percent_encode.h"

namespace ov::test {
namespace {

// The names, sizes and hashes that parse_listing_page makes of a JSON reply.
struct page {
  std::vector<std::string> names;
  std::vector<std::int64_t> sizes;
  std::vector<content_hash> hashes;
};

page convert(const std::string& json, std::size_t skip = 0) {
  openstack::listing_reader reader;
  reader.read(json.c_str(), json.size(), 0);
  openstack::object_list list;
  list.text = json.c_str();
  list.objects = reader.objects;
  page out;
  parse_listing_page(list, skip, out.names, out.sizes, out.hashes);
  return out;
}

TEST(ListingPage, NamesAreDecodedAndUnusableEntriesLeftOut) {
  const std::string json = R"([
    {"name":"caf\u00e9 \"1\".txt","bytes":12,"hash":"0123456789abcdef0123456789ABCDEF"},
    {"name":"no-bytes.txt","hash":"0123456789abcdef0123456789abcdef"},
    {"name":"string-bytes.txt","bytes":"12"},
    {"name":"negative.txt","bytes":-1},
    {"name":"fraction.txt","bytes":1.5},
    {"name":"huge.txt","bytes":99999999999999999999},
    {"name":"short-hash.txt","bytes":0,"hash":"0123456789abcdef0123456789abcde"},
    {"name":"bad-hash.txt","bytes":3,"hash":"0123456789abcdef0123456789abcdeg"},
    {"name":"\ud83d\ude00","bytes":4}
  ])";
  auto got = convert(json);
  EXPECT_EQ(got.names,
            (std::vector<std::string>{"caf\xc3\xa9 \"1\".txt", "short-hash.txt", "bad-hash.txt", "\xf0\x9f\x98\x80"}));
  EXPECT_EQ(got.sizes, (std::vector<std::int64_t>{12, 0, 3, 4}));
  ASSERT_EQ(got.hashes.size(), 4u);
  EXPECT_EQ(got.hashes[0].second, 0x0123456789abcdefull);
  EXPECT_EQ(got.hashes[0].first, 0x0123456789abcdefull) << "upper-case digits read alike";
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(got.hashes[i], (content_hash{0, 0})) << got.names[i];
}

TEST(ListingPage, TheFolderPathIsSkipped) {
  auto got = convert(R"([{"name":"a/","bytes":0},{"name":"a/b.txt","bytes":1},{"name":"a/c/d","bytes":2}])", 2);
  EXPECT_EQ(got.names, (std::vector<std::string>{"b.txt", "c/d"}));
}

// Only equality matters to the reader of these times; each must still be
// one instant, so that a listing's two times of one file never pass for
// the same.
TEST(ListingPage, ListedTimesAreMicrosecondsSince1970OrNothing) {
  const struct {
    const char* text;
    std::int64_t micro;
  } cases[] = {
      {"1970-01-01T00:00:01.000000", 1000000},
      {"2026-12-15T17:56:47.424830", 1797357407424830},
      {"2026-12-15T17:56:47.42483", 1797357407424830},
      {"2026-12-15T17:56:47.4248309", 1797357407424830},
      {"2026-12-15T17:56:47", 1797357407000000},
      {"2026-12-15T17:56:48.000000", 1797357408000000},
      {"", 0},
      {"yesterday", 0},
      {"2026-13-15T17:56:47.424830", 0},
      {"2026-12-15T17:56:47.42a830", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_listed_time(c.text), c.micro) << c.text;
}

TEST(ListingPage, AFailedListingGivesNothing) {
  openstack::object_list failed;
  page out;
  parse_listing_page(failed, 0, out.names, out.sizes, out.hashes);
  EXPECT_TRUE(out.names.empty());
}

class Listing : public ModelTest {
 protected:
  void SetUp() override { start(true); }

  std::vector<std::string> logged() {
    std::vector<std::string> out;
    for (const auto& c : os->calls("log")) out.push_back(c.args.at(3));
    return out;
  }
};

const char* const listed_json = R"([
  {"name":"a.txt","bytes":5,"hash":"000000000000000a000000000000000b"},
  {"name":"photos/","bytes":0,"hash":"d41d8cd98f00b204e9800998ecf8427e"},
  {"name":"photos/caf\u00e9.jpg","bytes":1234,"hash":"00000000000000010000000000000002"}
])";

TEST_F(Listing, NamesThenSizesAndHashesReachTheCatalogueAndTheOpenFolder) {
  route_sign_in();
  // The second page starts after the last name of the first.
  os->route("?format=json&marker=photos%2Fcaf%C3%A9.jpg", reply(200, "[]"));
  os->route("?format=json", reply(200, listed_json));

  auto listener = std::make_shared<recording_listener>();
  auto answer = std::make_shared<std::promise<std::string>>();
  subject->post_sign_in("a@b.c", "pw", true, [answer, listener, this](std::string error) {
    // On the model thread, before the listing: the root's view is open.
    subject->list_folder(0, listener, [](auto...) {});
    answer->set_value(error);
  });
  ASSERT_EQ(answer->get_future().get(), "");
  settle();

  auto files = on_model([](model& m) {
    std::vector<file_record> out;
    for (std::int32_t g = 0; g < m.catalogue->file_count(); ++g) out.push_back(m.catalogue->describe_file(g));
    return out;
  });
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "a.txt");
  EXPECT_EQ(files[0].size, 5u);
  EXPECT_EQ(files[0].hash, (content_hash{0xb, 0xa}));
  EXPECT_EQ(files[1].name, "caf\xc3\xa9.jpg");
  EXPECT_EQ(files[1].size, 1234u);
  EXPECT_EQ(files[1].hash, (content_hash{2, 1}));

  auto events = listener->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "listing 1 1");
  EXPECT_EQ(listener->last_file_names(), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(listener->last_folder_names(), (std::vector<std::string>{"photos"}));

  // The catalogue is written once the sizes are in.
  auto writes = os->calls("write_protected_file");
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().args.at(0), "/data/a@b.c.bin");
  auto saved = parse_catalogue_payload(writes.back().bytes.data(), writes.back().bytes.size());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->file_size(1), 1234u);

  auto lines = logged();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "fetch start"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "fetch end"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "processed"), 1);
  EXPECT_EQ(subject->registry->size(), 0u);
}

// The store keeps such names as they are, but every request for them would
// reach another object: they never enter the catalogue, and an entry for one
// that an earlier run saved is left removed.
TEST_F(Listing, NamesWithEmptyOrDotSegmentsAreSkippedAndLogged) {
  content_index cached;
  const auto old_entry = cached.add_or_revive_file(cached.find_or_add_folder(cached.find_or_add_folder(0, "a"), ".."),
                                                   "victim.txt", {1, 2});
  os_outcome file;
  file.bytes = catalogue_payload(cached);
  os->inner->set_outcome("read_protected_file", file);
  route_sign_in();
  os->route("?format=json&marker=", reply(200, "[]"));
  os->route("?format=json", reply(200, R"([
    {"name":"../outside.txt","bytes":1},
    {"name":"./photo.txt","bytes":9,"hash":"000000000000000a000000000000000b"},
    {"name":"/lead.txt","bytes":1},
    {"name":"a/../victim.txt","bytes":1},
    {"name":"a//b.txt","bytes":1},
    {"name":"photo.txt","bytes":5,"hash":"00000000000000010000000000000002"},
    {"name":"victim.txt","bytes":7,"hash":"00000000000000030000000000000004"},
    {"name":"z/./y/","bytes":0}
  ])"));
  ASSERT_EQ(sign_in("a@b.c", "pw", true), "");
  settle();

  const auto live = on_model([](model& m) {
    std::vector<std::string> out;
    for (std::int32_t g = 0; g < m.catalogue->file_count(); ++g)
      if (m.catalogue->file_state(g) != FileState::removed) out.push_back(m.catalogue->file_path(g));
    return out;
  });
  EXPECT_EQ(live, (std::vector<std::string>{"photo.txt", "victim.txt"}));
  EXPECT_EQ(on_model([old_entry](model& m) { return m.catalogue->file_state(old_entry); }), FileState::removed);
  const auto sizes = on_model([](model& m) {
    std::vector<std::uint64_t> out;
    for (std::int32_t g = 0; g < m.catalogue->file_count(); ++g)
      if (m.catalogue->file_state(g) != FileState::removed) out.push_back(m.catalogue->file_size(g));
    return out;
  });
  EXPECT_EQ(sizes, (std::vector<std::uint64_t>{5, 7})) << "./photo.txt's size is not photo.txt's";

  int skipped = 0;
  for (const auto& line : logged()) skipped += line.rfind("Skipped \"", 0) == 0;
  EXPECT_EQ(skipped, 6) << "each such name once";
}

// The live files of the catalogue as "path size".
std::vector<std::string> live_files(model& m) {
  std::vector<std::string> out;
  for (std::int32_t g = 0; g < m.catalogue->file_count(); ++g) {
    if (m.catalogue->file_state(g) == FileState::removed) continue;
    out.push_back(m.catalogue->file_path(g) + " " + std::to_string(m.catalogue->file_size(g)));
  }
  return out;
}

// A name may hold a line break, a carriage return or any other control
// character: each object reaches the catalogue once, under its own name,
// and no other name appears (no piece of a name as a file of its own).
TEST_F(Listing, NamesWithLineBreaksAndControlCharactersArriveWhole) {
  route_sign_in();
  // The plain listing, as the store gives it, joins the names with line
  // breaks: read, it would split them.
  os->route("?format=plain&marker=", reply(204));
  os->route("?format=plain", reply(200, "cr\rname.txt\ndir/inner\nname.txt\nline1\nkeep.txt\ntab\tand\x01"
                                        "bell\x07.txt\ntrailing\n\n"));
  os->route("?format=json&marker=", reply(200, "[]"));
  os->route("?format=json", reply(200, R"([
    {"name":"cr\rname.txt","bytes":2,"hash":"00000000000000010000000000000002"},
    {"name":"dir/inner\nname.txt","bytes":3},
    {"name":"line1\nkeep.txt","bytes":4},
    {"name":"tab\tand\u0001bell\u0007.txt","bytes":5},
    {"name":"trailing\n","bytes":6}
  ])"));
  ASSERT_EQ(sign_in("a@b.c", "pw", true), "");
  settle();
  EXPECT_EQ(on_model(live_files), (std::vector<std::string>{"cr\rname.txt 2", "dir/inner\nname.txt 3",
                                                            "line1\nkeep.txt 4", "tab\tand\x01"
                                                            "bell\x07.txt 5",
                                                            "trailing\n 6"}));
  const auto folders = on_model([](model& m) {
    std::vector<std::string> out;
    for (std::int32_t f = 1; f < m.catalogue->folder_count(); ++f)
      if (!m.catalogue->folder_is_removed(f)) out.push_back(m.catalogue->folder_path(f));
    return out;
  });
  EXPECT_EQ(folders, (std::vector<std::string>{"dir"}));
}

// A failed or empty listing, on its first page or a later one, ends the
// flow: nothing is applied, merged or saved, and the request is forgotten.
TEST_F(Listing, AFailedOrEmptyListingAppliesNothing) {
  struct failure {
    const char* name;
    int first_status;
    const char* first_body;
    int later_status;
  };
  for (const failure& f : {failure{"empty container", 200, "[]", 200}, failure{"refused", 500, "", 200},
                           failure{"a later page refused", 200, R"([{"name":"a.txt","bytes":5}])", 503},
                           failure{"a later page unanswered", 200, R"([{"name":"a.txt","bytes":5}])", 0}}) {
    SCOPED_TRACE(f.name);
    shut_down();
    start(true);
    route_sign_in();
    // No top-level folders: the listing pages from the start.
    os->route("?format=json&delimiter=%2F", reply(200, "[]"));
    os->route("?format=json&marker=", reply(f.later_status, f.later_status == 200 ? "[]" : ""));
    os->route("?format=json", reply(f.first_status, f.first_body));
    ASSERT_EQ(sign_in("a@b.c", "pw", true), "");
    settle();

    EXPECT_TRUE(on_model(live_files).empty());
    auto lines = logged();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "processed"), 0);
    bool catalogue_written = false;
    for (const auto& w : os->calls("write_protected_file")) catalogue_written |= w.args.at(0) == "/data/a@b.c.bin";
    EXPECT_FALSE(catalogue_written);
    EXPECT_FALSE(on_model([](model& m) { return m.sign_in_listing_running(); }));
    EXPECT_EQ(subject->registry->size(), 0u);
  }
}

// A failed listing is told with its cause, on whichever page it failed;
// an empty container and a listing that came whole tell nothing.
TEST_F(Listing, AFailedListingIsToldWithItsCause) {
  struct failure {
    const char* name;
    int first_status;
    const char* first_body;
    int later_status;
    bool told;
    listing_failure::cause why;
    int status;
  };
  const char* one = R"([{"name":"a.txt","bytes":5}])";
  for (const failure& f :
       {failure{"empty container", 200, "[]", 200, false, listing_failure::cause::no_answer, 0},
        failure{"listed", 200, one, 200, false, listing_failure::cause::no_answer, 0},
        failure{"refused", 500, "", 200, true, listing_failure::cause::refused, 500},
        failure{"session ended", 401, "", 200, true, listing_failure::cause::session_ended, 401},
        failure{"a later page refused", 200, one, 503, true, listing_failure::cause::refused, 503},
        failure{"a later page unanswered", 200, one, 0, true, listing_failure::cause::no_answer, 0},
        failure{"a later page cut short", 200, one, 200, true, listing_failure::cause::unreadable, 0}}) {
    SCOPED_TRACE(f.name);
    shut_down();
    start(true);
    route_sign_in();
    os->route("?format=json&delimiter=%2F", reply(200, "[]"));
    const bool cut = std::string(f.name) == "a later page cut short";
    os->route("?format=json&marker=", reply(f.later_status, cut ? R"([{"name":"b.txt","by)"
                                                              : f.later_status == 200 ? "[]" : ""));
    os->route("?format=json", reply(f.first_status, f.first_body));
    auto told = std::make_shared<std::promise<listing_failure>>();
    auto answer = std::make_shared<std::promise<std::string>>();
    subject->post_sign_in("a@b.c", "pw", true, [answer, told, this](std::string error) {
      subject->watch_sign_in_listing_failure([told](const listing_failure& why) { told->set_value(why); });
      answer->set_value(error);
    });
    ASSERT_EQ(answer->get_future().get(), "");
    settle();
    auto future = told->get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(f.told ? 10 : 0)) == std::future_status::ready, f.told);
    if (!f.told) continue;
    const listing_failure why = future.get();
    EXPECT_EQ(why.why, f.why);
    EXPECT_EQ(why.status, f.status);
    EXPECT_FALSE(why.saved_view) << "a first sign-in has nothing saved to show";
    // One that asks after the failure is told at once.
    std::promise<listing_failure> later;
    on_model([&later](model& m) {
      m.watch_sign_in_listing_failure([&later](const listing_failure& why) { later.set_value(why); });
    });
    EXPECT_EQ(later.get_future().get().why, f.why);
  }
}

// A store whose listing never ends, every page full: the listing stops once
// it passes its budget, and fails as any failed listing does: nothing of it
// applied or saved, a line in the log, and the explorer told it is over.
TEST_F(Listing, AListingPastItsBudgetFailsLikeAnyFailedListing) {
  on_model([](model& m) { m.listing_budget_bytes = 512 * 1024; });
  route_sign_in();
  os->route("?format=json&delimiter=%2F", reply(200, "[]"));
  std::atomic<int> pages{0};
  os->route_with("?format=json", [&pages](const std::string& url) {
    if (url.find("delimiter") != std::string::npos) return reply(200, "[]");
    std::string page = "[";
    const int n = pages++;
    for (int i = 0; i < 200 && n < 10000; ++i) {
      char entry[96];
      std::snprintf(entry, sizeof entry, R"(%s{"name":"p%08d-%03d.txt","bytes":1})", i ? "," : "", n, i);
      page += entry;
    }
    return reply(200, page + "]");
  });
  auto told = std::make_shared<std::vector<bool>>();
  auto mutex = std::make_shared<std::mutex>();
  auto answer = std::make_shared<std::promise<std::string>>();
  subject->post_sign_in("a@b.c", "pw", true, [answer, told, mutex, this](std::string error) {
    subject->watch_sign_in_listing([told, mutex](bool under_way) {
      std::lock_guard<std::mutex> lock(*mutex);
      told->push_back(under_way);
    });
    answer->set_value(error);
  });
  ASSERT_EQ(answer->get_future().get(), "");
  settle();

  EXPECT_LT(pages.load(), 10000) << "the listing never stopped";
  EXPECT_TRUE(on_model(live_files).empty());
  for (const auto& w : os->calls("write_protected_file")) EXPECT_NE(w.args.at(0), "/data/a@b.c.bin");
  auto lines = logged();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("listing was stopped") != std::string::npos; }),
            1);
  {
    std::lock_guard<std::mutex> lock(*mutex);
    EXPECT_EQ(*told, (std::vector<bool>{true, false}));
  }
  EXPECT_EQ(subject->registry->size(), 0u);
}

TEST_F(Listing, OnlyUploadsLeftUnfinishedByTheLastRunBecomeRemoved) {
  content_index cached;
  const auto stale = cached.add_or_revive_file(0, "stale.bin", {0, 0});
  const auto fresh = cached.add_or_revive_file(0, "fresh.bin", {0, 0});
  cached.set_state(stale, FileState::uploading);
  os_outcome file;
  file.bytes = catalogue_payload(cached);
  os->inner->set_outcome("read_protected_file", file);
  route_sign_in();
  // Names without sizes: nothing is merged, so no folder view is resent.
  os->route("?format=json&marker=", reply(200, "[]"));
  os->route("?format=json", reply(200, R"([{"name":"stale.bin"},{"name":"fresh.bin"}])"));

  auto listener = std::make_shared<recording_listener>();
  auto answer = std::make_shared<std::promise<std::string>>();
  subject->post_sign_in("a@b.c", "pw", true, [answer, listener, fresh, this](std::string error) {
    // The user starts an upload before the listing is in.
    subject->catalogue->set_state(fresh, FileState::uploading);
    subject->list_folder(0, listener, [](auto...) {});
    answer->set_value(error);
  });
  ASSERT_EQ(answer->get_future().get(), "");
  settle();
  auto states = on_model([stale, fresh](model& m) {
    return std::make_pair(m.catalogue->file_state(stale), m.catalogue->file_state(fresh));
  });
  EXPECT_EQ(states.first, FileState::removed);
  EXPECT_EQ(states.second, FileState::uploading);
  EXPECT_EQ(listener->events(), (std::vector<std::string>{"states 0:6"}));
  auto writes = os->calls("write_protected_file");
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().args.at(0), "/data/a@b.c.bin");
}

TEST_F(Listing, DownloadsAndDeletesLeftUnfinishedAreAskedForAgainWhileStillListed) {
  content_index cached;
  const auto download = cached.add_or_revive_file(0, "dl.bin", {1, 2});
  const auto erase = cached.add_or_revive_file(0, "del.bin", {3, 4});
  const auto gone = cached.add_or_revive_file(0, "gone.bin", {5, 6});
  cached.set_state(download, FileState::downloading);
  cached.set_state(erase, FileState::deleting);
  cached.set_state(gone, FileState::downloading);
  os_outcome file;
  file.bytes = catalogue_payload(cached);
  os->inner->set_outcome("read_protected_file", file);
  route_sign_in();
  os->route("?format=json&marker=", reply(200, "[]"));
  os->route("?format=json", reply(200, R"([{"name":"dl.bin"},{"name":"del.bin"}])"));

  auto answer = std::make_shared<std::promise<std::string>>();
  subject->post_sign_in("a@b.c", "pw", true, [answer](std::string error) { answer->set_value(error); });
  ASSERT_EQ(answer->get_future().get(), "");
  settle();

  auto ends_with = [](const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
  std::vector<std::string> downloaded;
  for (const auto& c : os->calls("http_download")) downloaded.push_back(c.args.at(0));
  ASSERT_EQ(downloaded.size(), 1u) << "only the listed file is fetched again";
  EXPECT_TRUE(ends_with(downloaded[0], "/dl.bin")) << downloaded[0];

  std::vector<std::string> deleted;
  for (const auto& c : os->calls("http_request")) {
    if (c.args.at(0) == std::to_string(static_cast<int>(http_method::delete_))) deleted.push_back(c.args.at(1));
  }
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_TRUE(ends_with(deleted[0], "/del.bin")) << deleted[0];
}

TEST_F(Listing, AChangeDeepDownResendsItsFolderItsParentAndTheRoot) {
  std::vector<std::shared_ptr<recording_listener>> listeners;
  for (int i = 0; i < 4; ++i) listeners.push_back(std::make_shared<recording_listener>());
  auto listen = [listeners](model& m) {
    for (int f = 0; f < 4; ++f) m.observers[f] = listeners[static_cast<std::size_t>(f)];
  };
  on_model([listen](model& m) {
    m.user_name = "a@b.c";
    m.install_catalogue(std::make_unique<content_index>());
    m.catalogue->apply_listed_names({"a/b/c.txt", "d.txt", "e/f.txt"});  // folders a 1, a/b 2, e 3
    listen(m);
    m.on_fetch_end({"a/b/c.txt"}, {7}, {{0, 0}}, "", 0, 0, m.account_epoch);
  });
  settle();
  std::vector<std::size_t> counts;
  for (auto& l : listeners) counts.push_back(l->events().size());
  EXPECT_EQ(counts, (std::vector<std::size_t>{1, 1, 1, 0}));

  for (auto& l : listeners) l = std::make_shared<recording_listener>();
  on_model([listen, listeners](model& m) {
    for (int f = 0; f < 4; ++f) m.observers[f] = listeners[static_cast<std::size_t>(f)];
    m.on_fetch_end({"d.txt"}, {9}, {{0, 0}}, "", 0, 0, m.account_epoch);
  });
  settle();
  counts.clear();
  for (auto& l : listeners) counts.push_back(l->events().size());
  EXPECT_EQ(counts, (std::vector<std::size_t>{1, 0, 0, 0}));
}

TEST_F(Listing, AContinuationOfAnotherEpochChangesNothing) {
  on_model([](model& m) {
    m.user_name = "a@b.c";
    m.install_catalogue(std::make_unique<content_index>());
    m.catalogue->apply_listed_names({"d.txt"});
    m.on_fetch_end({"d.txt"}, {9}, {{0, 0}}, "", 0, 0, m.account_epoch + 1);
    m.on_catalogue_ready({{"e.txt"}, {1}, {{0, 0}}}, m.account_epoch + 1);
  });
  settle();
  EXPECT_EQ(on_model([](model& m) { return std::make_pair(m.catalogue->file_count(), m.catalogue->file_size(0)); }),
            std::make_pair(1, std::uint64_t{0}));
  EXPECT_TRUE(os->calls("write_protected_file").empty());
}

// The URLs of the storage listings the model asked for, in order.
std::vector<std::string> listing_urls(routed_os_io& os) {
  std::vector<std::string> urls;
  for (const auto& c : os.calls("http_request")) {
    const std::string& url = c.args.at(1);
    const auto query = url.find("?format=");
    if (query != std::string::npos) urls.push_back(url.substr(query));
  }
  return urls;
}

bool asked_for(const std::vector<std::string>& urls, const std::string& url) {
  return std::find(urls.begin(), urls.end(), url) != urls.end();
}

// A first sign-in has no catalogue to cut the listing at: its first page,
// from the start, goes out at once; one listing of the top level gives the
// folders, and the listing goes on in the ranges they end, each range up to
// and including its folder's entry, the first one from that first page
// (what it holds past the first folder is left to the next range). Whatever
// comes back in the ranges reaches the catalogue as one listing.
TEST_F(Listing, AFirstSignInCutsTheListingAtTheTopLevelFolders) {
  route_sign_in();
  os->route("?format=json&delimiter=%2F", reply(200, R"([{"name":"a.txt","bytes":1},{"subdir":"b/"},)"
                                                     R"({"subdir":"c\u00e9/"}])"));
  const auto entry = [](const std::string& name, int bytes) {
    return R"({"name":")" + name + R"(","bytes":)" + std::to_string(bytes) +
           R"(,"hash":"0000000000000001000000000000000)" + std::to_string(bytes % 10) + R"("})";
  };
  // Each range's second page, asked for from the last name of its first,
  // finds nothing more. The longer routes go first: a URL takes the first
  // route it contains.
  os->route("?format=json&marker=b%2F&end_marker=b%2F%00", reply(200, "[]"));
  os->route("?format=json&marker=c%C3%A9%2F&end_marker=c%C3%A9%2F%00", reply(200, "[]"));
  os->route("?format=json&marker=c%C3%A9%2Fy.txt", reply(200, "[]"));
  os->route("?format=json&marker=b%2F&end_marker=c%C3%A9%2F%00",
            reply(200, "[" + entry("b/x.txt", 7) + "," + entry("c\\u00e9/", 0) + "]"));
  os->route("?format=json&marker=c%C3%A9%2F", reply(200, "[" + entry("c\\u00e9/y.txt", 9) + "]"));
  os->route("?format=json&marker=", reply(200, "[]"));
  os->route("?format=json", reply(200, "[" + entry("a.txt", 5) + "," + entry("b/", 0) + "," + entry("b/x.txt", 1) +
                                           "]"));
  ASSERT_EQ(sign_in("a@b.c", "pw", true), "");
  settle();

  const auto urls = listing_urls(*os);
  ASSERT_FALSE(urls.empty());
  EXPECT_EQ(urls.front(), "?format=json") << "the first page before anything else";
  EXPECT_TRUE(asked_for(urls, "?format=json&delimiter=%2F"));
  EXPECT_TRUE(asked_for(urls, "?format=json&marker=b%2F&end_marker=c%C3%A9%2F%00"));
  EXPECT_TRUE(asked_for(urls, "?format=json&marker=c%C3%A9%2F"));
  EXPECT_FALSE(asked_for(urls, "?format=plain")) << "names come from the JSON listing alone";
  EXPECT_EQ(on_model(live_files), (std::vector<std::string>{"a.txt 5", "b/x.txt 7", "c\xc3\xa9/y.txt 9"}));
  EXPECT_EQ(subject->registry->size(), 0u);
}

// Without folders at the top level there is nothing to cut at: the listing
// pages on from its first page. A failed top-level listing fails the
// sign-in's listing as a failed listing does.
TEST_F(Listing, AFirstSignInWithoutTopLevelFoldersPagesFromTheStart) {
  for (const int status : {200, 503}) {
    SCOPED_TRACE(status);
    shut_down();
    start(true);
    route_sign_in();
    os->route("?format=json&delimiter=%2F", reply(status, status == 200 ? R"([{"name":"a.txt","bytes":1}])" : ""));
    os->route("?format=json&marker=", reply(200, "[]"));
    os->route("?format=json", reply(200, R"([{"name":"a.txt","bytes":5,"hash":"000000000000000a000000000000000b"}])"));
    ASSERT_EQ(sign_in("a@b.c", "pw", true), "");
    settle();
    const auto urls = listing_urls(*os);
    EXPECT_TRUE(asked_for(urls, "?format=json&delimiter=%2F"));
    if (status == 200) {
      EXPECT_EQ(on_model(live_files), (std::vector<std::string>{"a.txt 5"}));
    } else {
      EXPECT_TRUE(on_model(live_files).empty());
      auto lines = logged();
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "processed"), 0);
    }
    EXPECT_EQ(subject->registry->size(), 0u);
  }
}

// A saved catalogue tells where the names lie: the listing goes in ranges
// of equal counts of its names, without a top-level listing; the first
// range goes on from the first page, asked for while the catalogue loaded.
TEST_F(Listing, ASavedCatalogueCutsTheListingAtItsNames) {
  content_index cached;
  std::vector<std::string> names;
  for (int f = 0; f < 10; ++f) {
    const std::string folder = "folder " + std::to_string(f);
    const auto id = cached.find_or_add_folder(0, folder);
    names.push_back(folder + "/");
    for (int i = 0; i < 119; ++i) {
      const std::string file = "file " + std::to_string(1000 + i) + ".txt";
      cached.add_or_revive_file(id, file, {0, 0});
      names.push_back(folder + "/" + file);
    }
  }
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 1200u);
  os_outcome file;
  file.bytes = catalogue_payload(cached);
  os->inner->set_outcome("read_protected_file", file);
  route_sign_in();
  os->route("?format=json", reply(200, "[]"));
  ASSERT_EQ(sign_in("a@b.c", "pw", true), "");
  settle();

  const auto urls = listing_urls(*os);
  EXPECT_EQ(urls.size(), 6u) << "six ranges, one page each";
  std::string previous;
  for (std::size_t r = 0; r < 6; ++r) {
    std::string url = "?format=json";
    if (!previous.empty()) url += "&marker=" + percent_encode(previous);
    if (r < 5) previous = names[(r + 1) * 200 - 1];
    if (r > 0 && r < 5) url += "&end_marker=" + percent_encode(previous) + "%00";
    EXPECT_TRUE(asked_for(urls, url)) << url;
  }
  // The first page was asked for before the catalogue was read.
  std::vector<std::string> order;
  for (const auto& c : os->inner->calls()) {
    if (c.operation == "read_protected_file" && c.args.at(0) == "/data/a@b.c.bin") order.push_back("catalogue");
    if (c.operation == "http_request" && c.args.at(1).find("?format=") != std::string::npos) order.push_back("listing");
  }
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], "listing");
  EXPECT_EQ(order[1], "catalogue");
  EXPECT_EQ(subject->registry->size(), 0u);
}

}  // namespace
}  // namespace ov::test
