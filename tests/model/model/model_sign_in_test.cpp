/*
 * Drives the model's sign-in and sign-out and checks what they leave behind, using replies routed
 * by a fragment of the request URL and a record of the operating-system calls made. A test sets
 * its routes and outcomes first, signs in, lets the model settle, and then reads the recorded
 * calls and the model's own fields. The fields are read through on_model, so the look happens on
 * the model's thread and not beside it. Tests about overlapping work hold back completions or
 * block the model thread, which fixes an order that would otherwise depend on timing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/catalogue/catalogue_file.h"
#include "model_fixture.h"
#include "services/openstack/session.h"

namespace ov::test {
namespace {

// Adds two views of the recorded calls to the shared fixture. Both read the log at the moment they
// are called, so a test that expects a finished picture has to settle first.
class SignIn : public ModelTest {
 protected:
  // Polls the log up to 2000 times with 5 ms between looks, so it gives up after roughly ten
  // seconds and returns false. It serves the tests that hold completions back: a request has been
  // made there but its reply is still outstanding. The test is for at least count calls, so extra
  // ones do not make it fail.
  bool wait_for_call(const std::string& operation, std::size_t count) {
    for (int i = 0; i < 2000; ++i) {
      if (os->calls(operation).size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The address is the second argument of a recorded request; the first is the method's number.
  // The order is that in which the requests were recorded.
  std::vector<std::string> urls() {
    std::vector<std::string> out;
    for (const auto& c : os->calls("http_request")) out.push_back(c.args.at(1));
    return out;
  }
};

// The password holds a double quote, which has to survive two routes: inside the JSON body of the
// token request and unchanged in the credential store.
TEST_F(SignIn, RightPasswordWithRememberInstallsTheAccountAndStartsTheListing) {
  route_sign_in();
  os->route("?format=json&delimiter=%2F", reply(200, "[]"));
  os->route("?format=json", reply(200, "[]"));
  EXPECT_EQ(sign_in("a@b.c", "p\"w", true), "");
  // The answer comes before the listing is asked for, so without settling the requests after the
  // first two might not be recorded yet.
  settle();

  // The requests are compared by position, so their order is part of what is checked: token,
  // account, first listing page, then the questions about the store and the top level.
  auto requests = os->calls("http_request");
  EXPECT_EQ(requests[0].args,
            (std::vector<std::string>{"1", tokens_url, std::string(openstack::session::sign_in_body("a@b.c", "p\"w", "Storage").view())}));
  EXPECT_EQ(requests[1].args.at(1), std::string(account_url) + "/users/tokens");
  // The listing's first page while the catalogue loads; on a first sign-in
  // then the top level's folders, to cut the listing at.
  EXPECT_EQ(requests[2].args.at(1), std::string(storage_url) + "/a@b.c?format=json");
  // Beside it, once per sign-in, what the store says of itself: its limits
  // at the proxy's root and the container's versioning and quota.
  ASSERT_GE(requests.size(), 6u);
  EXPECT_EQ(requests[3].args.at(1), "https://storage.test/info");
  EXPECT_EQ(requests[4].args.at(1), std::string(storage_url) + "/a@b.c");
  EXPECT_EQ(requests[5].args.at(1), std::string(storage_url) + "/a@b.c?format=json&delimiter=%2F");

  // One protected write is the whole allowance: the remembered account in config.bin. The
  // catalogue file is read once, below, but with nothing listed it is not written.
  auto writes = os->calls("write_protected_file");
  ASSERT_EQ(writes.size(), 1u) << "an empty container writes no catalogue";
  EXPECT_EQ(writes[0].args.at(0), "/data/config.bin");
  EXPECT_EQ(writes[0].bytes, model::config_payload("a@b.c"));
  auto credentials = os->calls("write_credential");
  ASSERT_EQ(credentials.size(), 1u);
  EXPECT_EQ(credentials[0].args, (std::vector<std::string>{"a@b.c", "p\"w"}));
  auto paths = os->calls("make_path");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].args.at(0), "/data/cache/content");
  auto reads = os->calls("read_protected_file");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].args.at(0), "/data/a@b.c.bin");

  // The fields are gathered in one visit to the model thread, so they belong to the same moment. A
  // missing session shows as an empty token, which then fails the comparison instead of
  // dereferencing null.
  auto state = on_model([](model& m) {
    return std::make_tuple(m.user_name, m.storage_session ? m.storage_session->token : std::string(),
                           m.catalogue != nullptr, m.cache_dir);
  });
  EXPECT_EQ(state, std::make_tuple(std::string("a@b.c"), std::string("tok"), true, std::string("/data/cache/content")));
  EXPECT_EQ(subject->registry->size(), 0u) << "every finished request is forgotten";
}

TEST_F(SignIn, WithoutRememberTheCredentialEntryIsRemovedNotBlanked) {
  route_sign_in();
  os->route("?format=plain", reply(204));
  EXPECT_EQ(sign_in("a@b.c", "pw", false), "");
  settle();
  EXPECT_TRUE(os->calls("write_credential").empty()) << "no empty secret is stored";
  // Not remembering still touches the credential store once, to remove what an earlier sign-in for
  // this user may have left.
  auto clears = os->calls("clear_credential");
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0].args, (std::vector<std::string>{"a@b.c"}));
}

TEST_F(SignIn, ARefusedTokenRequestFailsAndChangesNothing) {
  // Covers a refusal, no HTTP answer at all (0) and a server error. Each gives the same text, and
  // each pass replaces the route of the one before.
  for (int status : {401, 0, 500}) {
    os->route("identity.test", reply(status, "no"));
    EXPECT_EQ(sign_in("a@b.c", "wrong", true), "Login failed") << status;
  }
  // Here the token itself is granted, but the reply has no serviceCatalog, so there is no storage
  // address to work with.
  os->route("identity.test", reply(200, R"({"access":{"token":{"id":"t"}}})"));
  EXPECT_EQ(sign_in("a@b.c", "pw", true), "Login failed") << "no object store in the catalogue";
  settle();
  EXPECT_TRUE(os->calls("write_protected_file").empty());
  EXPECT_TRUE(os->calls("write_credential").empty());
  EXPECT_TRUE(os->calls("make_path").empty());
  EXPECT_EQ(on_model([](model& m) { return m.user_name; }), "");
  EXPECT_EQ(subject->registry->size(), 0u);
}

// A storage address the token may not go to is no wrong password: the
// answer says why, and nothing of the account is installed.
TEST_F(SignIn, ARefusedStorageAddressAnswersWhy) {
  // The two raw strings join into one JSON reply. It does name a swift endpoint, but with plain
  // http on another host, which sets this case apart from the missing catalogue above.
  os->route("identity.test",
            reply(200, R"({"access":{"token":{"id":"t"},"serviceCatalog":[{"endpoints":[{"publicURL":)"
                       R"("http://storage.example.com/v1/AUTH_x"}],"name":"swift"}]}})"));
  EXPECT_EQ(sign_in("a@b.c", "pw", true),
            "The storage service's address is not secure (plain http to another computer)");
  settle();
  EXPECT_TRUE(os->calls("write_protected_file").empty());
  EXPECT_EQ(on_model([](model& m) { return m.user_name; }), "");
}

TEST_F(SignIn, ASecondSignInWhileTheFirstIsQueuedIsDroppedWithoutAnAnswer) {
  route_sign_in();
  os->route("?format=json&delimiter=%2F", reply(200, "[]"));
  // Answered, the first page waits for the top level to cut the listing.
  os->route("?format=json", reply(200, "[]"));
  // With the model thread blocked both posts are in the queue before either runs. Otherwise the
  // first could finish early and the second would count as a new sign-in.
  auto release = block_model_thread();
  // The callbacks run on another thread than the one reading these counters, hence atomics.
  std::atomic<int> first{0}, second{0};
  subject->post_sign_in("a@b.c", "pw", true, [&first](std::string) { ++first; });
  subject->post_sign_in("a@b.c", "pw", true, [&second](std::string) { ++second; });
  release->set_value();
  settle();
  EXPECT_EQ(first, 1);
  // The dropped sign-in's callback is not called, not even with an error, so a caller must not
  // wait for it.
  EXPECT_EQ(second, 0);
  ASSERT_FALSE(urls().empty());
  EXPECT_EQ(urls().front(), tokens_url);
  EXPECT_EQ(os->calls("http_request").size(), 6u)
      << "one token request, one account sign-in, the listing's first page, the store's /info, the container's "
         "HEAD and the top level";
}

TEST_F(SignIn, NoCacheFolderMeansNoCatalogueAndAFailedSignIn) {
  route_sign_in();
  os->route("?format=plain", reply(200, "a.txt\n"));
  // The token and the account sign-in succeed here; the failure comes from creating the cache
  // folder. The two addresses expected below show that the sign-in stops at that point, and the
  // user name and session stay unset.
  os_outcome refused;
  refused.ok = false;
  os->inner->set_outcome("make_path", refused);
  EXPECT_EQ(sign_in("a@b.c", "pw", true), "Login failed");
  settle();
  EXPECT_EQ(urls(), (std::vector<std::string>{tokens_url, std::string(account_url) + "/users/tokens"}))
      << "no listing that could never answer";
  auto state = on_model(
      [](model& m) { return std::make_tuple(m.user_name, m.storage_session != nullptr, m.catalogue != nullptr); });
  EXPECT_EQ(state, std::make_tuple(std::string(), false, false));
}

TEST_F(SignIn, ACachedCatalogueIsLoadedAndADamagedOneGivesTheRootOnly) {
  // One file inside one folder, so a load that worked is told from a bare root by the file count.
  content_index cached;
  cached.add_or_revive_file(cached.find_or_add_folder(0, "photos"), "a.jpg", {1, 2});
  route_sign_in();
  os->route("?format=plain", reply(204));

  os_outcome file;
  file.bytes = catalogue_payload(cached);
  os->inner->set_outcome("read_protected_file", file);
  EXPECT_EQ(sign_in("a@b.c", "pw", true), "");
  settle();
  EXPECT_EQ(on_model([](model& m) { return m.catalogue->file_count(); }), 1);

  // Cutting three bytes off the end makes the payload unreadable as a catalogue. The sign-in still
  // answers without an error; the model starts from a catalogue with one folder, the root, and no
  // files.
  file.bytes.resize(file.bytes.size() - 3);
  os->inner->set_outcome("read_protected_file", file);
  EXPECT_EQ(sign_in("a@b.c", "pw", true), "");
  settle();
  EXPECT_EQ(on_model([](model& m) { return std::make_pair(m.catalogue->folder_count(), m.catalogue->file_count()); }),
            std::make_pair(1, 0));
}

TEST_F(SignIn, SignOutClearsOnlyOnceTheSaveInFlightHasFinished) {
  route_sign_in();
  os->route("?format=plain", reply(204));
  ASSERT_EQ(sign_in("a@b.c", "pw", true), "");
  settle();
  // Drops the calls of the sign-in, so the counts below belong to the save and the sign-out alone.
  os->inner->clear_calls();

  // From here operations are started but their completions wait, which keeps the save below in
  // flight while the sign-out arrives.
  os->inner->hold_completions();
  on_model([](model& m) {
    m.catalogue->add_or_revive_file(0, "x.txt", {0, 0});
    m.save_catalogue();
  });
  // A promise cannot be copied, so the nested callbacks share one through a pointer.
  auto done = std::make_shared<std::promise<void>>();
  auto signed_out = done->get_future();
  on_model([done](model& m) { m.sign_out([done] { done->set_value(); }); });
  EXPECT_TRUE(os->calls("clear_local_data").empty()) << "the catalogue write is still queued";
  EXPECT_TRUE(os->calls("clear_credential").empty());

  os->inner->release_completions();
  // The wait has a limit, so a sign-out that forgets its callback fails the test instead of
  // hanging it.
  ASSERT_EQ(signed_out.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto clears = os->calls("clear_local_data");
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0].args.at(0), "a@b.c");
  EXPECT_TRUE(os->calls("write_credential").empty()) << "no empty secret is stored";
  auto credentials = os->calls("clear_credential");
  ASSERT_EQ(credentials.size(), 1u);
  EXPECT_EQ(credentials[0].args, (std::vector<std::string>{"a@b.c"}));
  settle();
  // The one write is the save that was already under way. A later one would bring back data that
  // clear_local_data had just removed.
  EXPECT_EQ(os->calls("write_protected_file").size(), 1u) << "nothing is written after the clearing";
  auto state = on_model([](model& m) {
    return std::make_tuple(m.user_name, m.storage_session != nullptr, m.catalogue != nullptr, m.observers.size(),
                           m.saved_change_count);
  });
  EXPECT_EQ(state, std::make_tuple(std::string(), false, false, std::size_t{0}, 0));
}

TEST_F(SignIn, AListingThatArrivesAfterSignOutIsDropped) {
  // A saved catalogue: the listing goes out without a top-level listing
  // first.
  content_index cached;
  cached.add_or_revive_file(0, "a.txt", {0, 0});
  os_outcome file;
  file.bytes = catalogue_payload(cached);
  os->inner->set_outcome("read_protected_file", file);
  route_sign_in();
  os->route("?format=json", reply(200, R"([{"name":"a.txt","bytes":1,"hash":"00000000000000000000000000000001"},)"
                                      R"({"name":"b.txt","bytes":2}])"));
  auto answer = std::make_shared<std::promise<std::string>>();
  auto io = os->inner;
  // Holding from inside the answer lets the token and account replies through and catches the
  // listing's reply, which is the one this test needs late.
  subject->post_sign_in("a@b.c", "pw", true, [answer, io](std::string error) {
    // Still on the model thread, before the listing is asked for.
    io->hold_completions();
    answer->set_value(error);
  });
  ASSERT_EQ(answer->get_future().get(), "");
  ASSERT_TRUE(wait_for_call("http_request", 3));  // the token, the account and the listing

  // The blocked thread lets the listing's reply queue up first and the sign-out behind it, so both
  // are waiting when the model goes on.
  auto release = block_model_thread();
  os->inner->release_completions();
  os->inner->wait_idle();  // the names are in the model's queue now
  auto done = std::make_shared<std::promise<void>>();
  subject->post([done](model& m) { m.sign_out([done] { done->set_value(); }); });
  release->set_value();
  ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  settle();

  // Compares paths instead of expecting no writes, because signing in with remember has already
  // written config.bin.
  for (const auto& w : os->calls("write_protected_file")) EXPECT_NE(w.args.at(0), "/data/a@b.c.bin");
  EXPECT_FALSE(on_model([](model& m) { return m.catalogue != nullptr; }));
}

TEST_F(SignIn, ASignInDuringSignOutWaitsUntilTheLocalDataIsGone) {
  route_sign_in();
  os->route("?format=plain", reply(204));
  ASSERT_EQ(sign_in("a@b.c", "pw", true), "");
  settle();
  os->inner->clear_calls();

  os->inner->hold_completions();
  auto out = std::make_shared<std::promise<void>>();
  auto answer = std::make_shared<std::promise<std::string>>();
  // Both calls are made in one visit to the model thread, so the sign-in starts while the clearing
  // is certainly unfinished.
  on_model([out, answer](model& m) {
    m.sign_out([out] { out->set_value(); });
    m.sign_in("d@e.f", "pw2", true, [answer](std::string error) { answer->set_value(error); });
  });
  // No save is in flight this time, so the clearing has begun at once; its held completion is what
  // the new sign-in waits for.
  EXPECT_EQ(os->calls("clear_local_data").size(), 1u);
  EXPECT_TRUE(os->calls("http_request").empty()) << "the sign-in waits for the clearing";

  os->inner->release_completions();
  EXPECT_EQ(answer->get_future().get(), "");
  settle();
  EXPECT_EQ(on_model([](model& m) { return m.user_name; }), "d@e.f");
  // The single write names the second user, so nothing for the first was written after its data
  // was cleared.
  auto writes = os->calls("write_protected_file");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].bytes, model::config_payload("d@e.f"));
}

TEST_F(SignIn, SignOutCancelsWhatRuns) {
  // Held before the sign-in starts, so the token request is still open when the sign-out comes and
  // there is exactly one request to cancel.
  os->inner->hold_completions();
  route_sign_in();
  subject->post_sign_in("a@b.c", "pw", true, [](std::string) {});
  ASSERT_TRUE(wait_for_call("http_request", 1));
  auto done = std::make_shared<std::promise<void>>();
  on_model([done](model& m) { m.sign_out([done] { done->set_value(); }); });
  EXPECT_EQ(os->calls("cancel").size(), 1u) << "the token request";
  os->inner->release_completions();
  ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  settle();
  EXPECT_EQ(on_model([](model& m) { return m.user_name; }), "");
  EXPECT_TRUE(os->calls("write_protected_file").empty());
  // A cancelled request must leave the registry as well, once its completion has arrived.
  EXPECT_EQ(subject->registry->size(), 0u);
}

}  // namespace
}  // namespace ov::test
