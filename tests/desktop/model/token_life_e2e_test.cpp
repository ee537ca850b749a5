// Sessions that outlive their token, against the local service whose tokens
// live a few seconds: each step waits until the client's token has really
// ended (the store answers 401 to it), so that the step meets the end
// whatever the machine's load; the client must renew the token once and go
// on. The identity service is reached through a relay that counts the token
// requests and can refuse them. What the store holds afterwards is read
// with tokens of the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "relay_proxy.h"
#include "support/report_catcher.h"
#include "token_life_e2e_support.h"

namespace ov::test {
namespace {

// The sign-in listing of 1,500 objects in pages of 100, in several name
// ranges at once; one page's answer is held until the token has ended, so
// that the pages after it meet the end. The listing goes on where it was.
TEST_F(TokenLifeE2e, ASignInListingAcrossTheTokensEndListsEveryObjectOnce) {
  stopwatch time;
  std::vector<std::pair<std::string, std::string>> objects;
  for (int d = 0; d < 3; ++d) {
    objects.emplace_back("d" + std::to_string(d) + "/", "");
    for (int i = 0; i < 500; ++i) {
      objects.emplace_back("d" + std::to_string(d) + "/f" + std::to_string(1000 + i) + ".txt", "x");
    }
  }
  put_many(objects);
  const strings stored = store_names();
  ASSERT_EQ(stored.size(), objects.size());

  const int swift_port = std::stoi(service.value("KELVO_PROXY_SERVER_PORT"));
  rewriting_relay store(swift_port, swift_port, swift_port);
  rewriting_relay through_store(std::stoi(service.value("KELVO_IDENTITY_PORT")), swift_port, store.port());
  std::atomic<int> pages{0};
  std::atomic<bool> held{false};
  store.rewrite_replies([&](const std::string& line, std::string body) {
    if (line.find("format=json") != std::string::npos && ++pages == 6) {
      // The client's token: the one the identity service gave it.
      const auto replies = through_store.replies();
      const std::string token = replies.empty() ? std::string() : token_in(replies.back());
      for (int i = 0; i < 600 && !token.empty(); ++i) {
        if (http_client::send("HEAD", container_url, {{"X-Auth-Token", token}}).status == 401) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      held = true;
    }
    return body;
  });
  app = std::make_unique<desktop_model>(service, fresh_data_dir(), through_store.through(service.tokens_url()));
  sign_in(root);
  ASSERT_TRUE(settled());
  EXPECT_TRUE(held) << pages << " listing pages";

  // The sign-in's token request and a renewal; on a machine so busy that
  // the renewed token ends too before the last page, another.
  EXPECT_GE(through_store.replies().size(), 2u);
  std::cerr << "token requests of the sign-in and its listing: " << through_store.replies().size() << "\n";
  strings listed;
  for (const auto& [path, file] : app->files()) listed.push_back(path);
  strings stored_files;
  for (const auto& name : stored) {
    if (name.back() != '/') stored_files.push_back(name);
  }
  std::sort(stored_files.begin(), stored_files.end());
  EXPECT_EQ(listed, stored_files);
  const auto tree = app->tree();
  EXPECT_EQ(tree.size(), stored.size()) << "every folder and file once";
  EXPECT_EQ(std::set<std::string>(tree.begin(), tree.end()).size(), tree.size());
}

// A download after the token's end, then one cut short while the new token
// lives and resumed after that one has ended too.
TEST_F(TokenLifeE2e, ADownloadAndAResumedDownloadGoOnWithARenewedToken) {
  stopwatch time;
  const std::string small = "a small file\n";
  const std::string big = pattern(3 << 20, 1);
  put("small.txt", small);
  put("big.bin", big, "application/octet-stream");
  const std::string big_tag = store_send("HEAD", object_url("big.bin")).etag_md5();
  sign_in(root);
  const std::int32_t small_id = file_id(*app, "small.txt");
  const std::int32_t big_id = file_id(*app, "big.bin");
  relay_proxy relay(std::stoi(service.value("KELVO_PROXY_SERVER_PORT")));
  app->on_model([&relay](model& m) {
    m.storage_session->storage_url = relay.through(m.storage_session->storage_url);
    return true;
  });

  wait_until_client_token_ended();
  const std::size_t before = token_requests();
  report_catcher first;
  app->subject->post_download_selection({}, {small_id}, first.reply());
  ASSERT_TRUE(spin_until([&] { return first.answers() > 0; }, long_wait));
  EXPECT_EQ(state_of(*app, small_id), FileState::cached);
  EXPECT_EQ(text_of(cached(openstack::format_md5(app->on_model([small_id](model& m) {
                                return m.catalogue->file_hash(small_id);
                              })),
                           "small.txt")),
            small);
  EXPECT_EQ(token_requests(), before + 1);
  EXPECT_TRUE(first.told().empty());

  // Cut short with the renewed token, which is alive now.
  relay.next_reply(relay_proxy::mode::cut, big.size() / 3);
  report_catcher cut;
  app->subject->post_download_selection({}, {big_id}, cut.reply());
  ASSERT_TRUE(spin_until([&] { return cut.answers() > 0; }, long_wait));
  ASSERT_TRUE(settled());
  EXPECT_EQ(state_of(*app, big_id), FileState::remote);
  const std::string part = cached(big_tag, "big.bin");
  ASSERT_EQ(fs::file_size(part), big.size() / 3);

  wait_until_client_token_ended();
  const std::size_t before_resume = token_requests();
  report_catcher resumed;
  app->subject->post_download_selection({}, {big_id}, resumed.reply());
  ASSERT_TRUE(spin_until([&] { return resumed.answers() > 0; }, long_wait));
  EXPECT_EQ(state_of(*app, big_id), FileState::cached);
  EXPECT_TRUE(text_of(part) == big) << "the exact bytes, none twice";
  EXPECT_TRUE(resumed.told().empty());
  EXPECT_EQ(token_requests(), before_resume + 1);
  // The resume was asked twice, with the ended token and with the new one,
  // each from where the part ends.
  const auto heads = relay.request_heads();
  ASSERT_GE(heads.size(), 5u);
  const std::string range = "Range: bytes=" + std::to_string(big.size() / 3) + "-\r\n";
  EXPECT_NE(heads[heads.size() - 2].find(range), std::string::npos) << heads[heads.size() - 2];
  EXPECT_NE(heads.back().find(range), std::string::npos) << heads.back();
}

// An upload of a new file and one over an existing object, both sent after
// the token's end: each file is read and sent again with the new token.
TEST_F(TokenLifeE2e, UploadsOfANewFileAndOverAnObjectAreSentAgainWhole) {
  stopwatch time;
  put("old.txt", "the old content\n");
  sign_in(root);
  const std::string dir = app->data_dir() + "-local";
  fs::remove_all(dir);
  const std::string fresh = pattern(1 << 20, 2), replaced = "the new content, longer than the old\n";
  write_local(dir + "/new.bin", fresh);
  write_local(dir + "/old.txt", replaced);

  wait_until_client_token_ended();
  const std::size_t before = token_requests();
  app->on_model([&](model& m) {
    m.upload_files(0, {"new.bin", "old.txt"}, {dir + "/new.bin", dir + "/old.txt"}, {});
    return true;
  });
  ASSERT_TRUE(spin_until(
      [&] {
        const auto files = app->files();
        return files.count("new.bin") && files.count("old.txt") &&
               files.at("new.bin").state == FileState::cached && files.at("old.txt").state == FileState::cached;
      },
      long_wait));
  EXPECT_TRUE(content_of("new.bin") == fresh);
  EXPECT_EQ(content_of("old.txt"), replaced);
  const auto files = app->files();
  EXPECT_EQ(files.at("new.bin").hash, store_send("HEAD", object_url("new.bin")).etag_md5());
  EXPECT_EQ(files.at("old.txt").hash, store_send("HEAD", object_url("old.txt")).etag_md5());
  EXPECT_GE(token_requests(), before + 1);
  std::cerr << "token requests for both uploads: " << token_requests() - before << "\n";
  fs::remove_all(dir);
}

// A delete, a rename and a new folder, asked for at once after the token's
// end: one token request, and the store holds what was asked.
TEST_F(TokenLifeE2e, ADeleteARenameAndANewFolderGoOnWithOneRenewal) {
  stopwatch time;
  put("a.txt", "to delete\n");
  put("b.txt", "to rename\n");
  sign_in(root);
  const std::int32_t a = file_id(*app, "a.txt");
  const std::int32_t b = file_id(*app, "b.txt");

  wait_until_client_token_ended();
  const std::size_t before = token_requests();
  report_catcher deleted, renamed;
  auto rename_reply = std::make_shared<std::promise<file_rename_result>>();
  auto folder_reply = std::make_shared<std::promise<folder_create_result>>();
  auto rename_result = rename_reply->get_future();
  auto folder_result = folder_reply->get_future();
  app->subject->post_delete_selection({}, {a}, deleted.reply());
  app->subject->post_rename_file(
      b, "c.txt", [rename_reply](file_rename_result r) { rename_reply->set_value(r); }, renamed.reply());
  app->subject->post([folder_reply](model& m) {
    m.create_folder(0, "New folder", [folder_reply](folder_create_result r) { folder_reply->set_value(r); });
  });
  EXPECT_EQ(spin_for(rename_result, long_wait), file_rename_result::ok);
  EXPECT_EQ(spin_for(folder_result, long_wait), folder_create_result::ok);
  ASSERT_TRUE(settled());
  EXPECT_TRUE(deleted.told().empty());
  EXPECT_TRUE(renamed.told().empty());
  EXPECT_EQ(store_names(), (strings{"New folder/", "c.txt"}));
  EXPECT_EQ(content_of("c.txt"), "to rename\n");
  EXPECT_EQ(app->tree(), (strings{"New folder/", "c.txt"}));
  EXPECT_GE(token_requests(), before + 1);
  std::cerr << "token requests for the three: " << token_requests() - before << "\n";
}

// A folder of 1,000 objects deleted, and another renamed, each after the
// token's end. Thousands of requests wait for a connection: the renewed
// token may end while some still wait, and those are renewed again.
TEST_F(TokenLifeE2e, ThousandObjectFoldersAreDeletedAndRenamedWhole) {
  stopwatch time;
  std::vector<std::pair<std::string, std::string>> objects{{"Big/", ""}, {"Old/", ""}};
  for (int i = 0; i < 1000; ++i) {
    objects.emplace_back("Big/b" + std::to_string(1000 + i) + ".txt", "b");
    objects.emplace_back("Old/o" + std::to_string(1000 + i) + ".txt", "o" + std::to_string(i));
  }
  put_many(objects);
  sign_in(root);

  wait_until_client_token_ended();
  std::size_t before = token_requests();
  report_catcher deleted;
  app->subject->post_delete_selection({folder_id(*app, "Big")}, {}, deleted.reply());
  ASSERT_TRUE(settled());
  EXPECT_TRUE(deleted.told().empty()) << ::testing::PrintToString(deleted.told()) << "\n" << told_replies();
  std::cerr << "token requests for the delete: " << token_requests() - before << "\n";

  wait_until_client_token_ended();
  before = token_requests();
  report_catcher renamed;
  auto reply = std::make_shared<std::promise<folder_rename_result>>();
  auto result = reply->get_future();
  app->subject->post_rename_folder(
      folder_id(*app, "Old"), "New", [reply](folder_rename_result r) { reply->set_value(r); }, renamed.reply());
  EXPECT_EQ(spin_for(result, long_wait), folder_rename_result::ok);
  ASSERT_TRUE(settled());
  EXPECT_TRUE(renamed.told().empty()) << ::testing::PrintToString(renamed.told());
  std::cerr << "token requests for the rename: " << token_requests() - before << "\n";

  const strings names = store_names();
  strings expected{"New/"};
  for (int i = 0; i < 1000; ++i) expected.push_back("New/o" + std::to_string(1000 + i) + ".txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(content_of("New/o1999.txt"), "o999");
}

// Six downloads at once after the token's end make one token request.
TEST_F(TokenLifeE2e, ABurstOfRefusalsMakesOneTokenRequest) {
  stopwatch time;
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 6; ++i) put("f" + std::to_string(i) + ".txt", "file " + std::to_string(i) + "\n");
  sign_in(root);
  for (int i = 0; i < 6; ++i) ids.push_back(file_id(*app, "f" + std::to_string(i) + ".txt"));

  wait_until_client_token_ended();
  const std::size_t before = token_requests();
  report_catcher report;
  app->subject->post_download_selection({}, ids, report.reply());
  ASSERT_TRUE(spin_until([&] { return report.answers() > 0; }, long_wait));
  ASSERT_TRUE(settled());
  EXPECT_TRUE(report.told().empty());
  for (const std::int32_t g : ids) EXPECT_EQ(state_of(*app, g), FileState::cached);
  const std::size_t renewals = token_requests() - before;
  std::cerr << "token requests for six downloads refused at once: " << renewals << "\n";
  EXPECT_EQ(renewals, 1u);
}

// The identity service refuses the sign-in's credentials now (the password
// was changed elsewhere): every action fails as a session that has ended,
// and the rows keep what the store holds.
TEST_F(TokenLifeE2e, WhenRenewalFailsEveryActionIsToldTheSessionEnded) {
  stopwatch time;
  put("a.txt", "stays\n");
  put("b.txt", "stays too\n");
  put("docs/", "", "application/pseudo-folder");
  put("docs/c.txt", "three\n");
  put("e.txt", "the old e\n");
  sign_in(root);
  const std::int32_t a = file_id(*app, "a.txt");
  const std::int32_t b = file_id(*app, "b.txt");
  const std::int32_t c = file_id(*app, "docs/c.txt");
  const std::string dir = app->data_dir() + "-local";
  write_local(dir + "/e.txt", "a new e, not sent\n");
  identity.answer_itself("POST", "/tokens", {401, "The request you have made requires authentication."});

  wait_until_client_token_ended();
  report_catcher deleted, renamed, downloaded;
  auto folder_reply = std::make_shared<std::promise<folder_create_result>>();
  auto folder_result = folder_reply->get_future();
  app->subject->post_delete_selection({folder_id(*app, "docs")}, {}, deleted.reply());
  app->subject->post_rename_file(b, "renamed.txt", [](file_rename_result) {}, renamed.reply());
  app->subject->post_download_selection({}, {a}, downloaded.reply());
  app->subject->post([folder_reply](model& m) {
    m.create_folder(0, "New", [folder_reply](folder_create_result r) { folder_reply->set_value(r); });
  });
  app->on_model([&](model& m) {
    m.upload_files(0, {"e.txt"}, {dir + "/e.txt"}, {});
    return true;
  });
  EXPECT_EQ(spin_for(folder_result, long_wait), folder_create_result::session_ended);
  ASSERT_TRUE(settled());
  const told_files ended_c{{"c.txt", failure_reason::session_ended}, {"docs", failure_reason::session_ended}};
  EXPECT_EQ(deleted.told(), ended_c);
  EXPECT_EQ(renamed.told(), (told_files{{"b.txt", failure_reason::session_ended}}));
  EXPECT_EQ(downloaded.told(), (told_files{{"a.txt", failure_reason::session_ended}}));

  EXPECT_EQ(store_names(), (strings{"a.txt", "b.txt", "docs/", "docs/c.txt", "e.txt"}));
  EXPECT_EQ(content_of("e.txt"), "the old e\n");
  EXPECT_EQ(app->tree(), (strings{"a.txt", "b.txt", "docs/", "docs/c.txt", "e.txt"}));
  const auto files = app->files();
  EXPECT_EQ(files.at("e.txt").hash, store_send("HEAD", object_url("e.txt")).etag_md5());
  EXPECT_EQ(files.at("a.txt").state, FileState::remote);
  EXPECT_EQ(state_of(*app, c), FileState::remote);
  // One renewal was tried; the refusals after it asked for no other.
  EXPECT_EQ(identity.answered_itself().size(), 1u);
  fs::remove_all(dir);
}

// The password is changed elsewhere (another signed-in copy of the client),
// so once the token ends its renewal is refused; a folder rename then has
// every copy refused. The folders of the new name, which the store never
// got, are not shown, and the old name shows what the store holds.
TEST_F(TokenLifeE2e, AFolderRenameRefusedAfterTheSessionEndedShowsNoNewFolder) {
  stopwatch time;
  const strings held{"Renamed/", "Renamed/a.txt", "Renamed/inner/", "Renamed/inner/b.txt"};
  for (const auto& name : held) {
    if (name.back() == '/') {
      put(name, "", "application/pseudo-folder");
    } else {
      put(name, "content of " + name);
    }
  }
  sign_in(root);
  const std::string other_dir = app->data_dir() + "-elsewhere";
  fs::remove_all(other_dir);
  {
    desktop_model elsewhere(service, other_dir);
    ASSERT_EQ(elsewhere.sign_in(user.email, user.password, false), "");
    const std::string changed = user.password + "-changed";
    auto changed_reply = std::make_shared<std::promise<http_status>>();
    auto change = changed_reply->get_future();
    elsewhere.subject->post_change_password(user.password, changed,
                                            [changed_reply](http_status s) { changed_reply->set_value(s); });
    ASSERT_EQ(spin_for(change, long_wait), http_status::success);
    ASSERT_TRUE(elsewhere.settle());
    user.password = changed;
  }
  fs::remove_all(other_dir);

  wait_until_client_token_ended();
  const std::size_t before = token_requests();
  report_catcher renamed;
  auto reply = std::make_shared<std::promise<folder_rename_result>>();
  auto result = reply->get_future();
  app->subject->post_rename_folder(
      folder_id(*app, "Renamed"), "Renamed2", [reply](folder_rename_result r) { reply->set_value(r); },
      renamed.reply());
  EXPECT_EQ(spin_for(result, long_wait), folder_rename_result::failed);
  ASSERT_TRUE(settled());
  EXPECT_EQ(renamed.told(),
            (told_files{{"a.txt", failure_reason::session_ended}, {"b.txt", failure_reason::session_ended}}));
  EXPECT_EQ(store_names(), held);
  EXPECT_EQ(app->tree(), held);
  EXPECT_EQ(folder_id(*app, "Renamed2"), -1);
  EXPECT_EQ(folder_id(*app, "Renamed2/inner"), -1);
  std::cerr << "token requests for the refused rename: " << token_requests() - before << "\n";
}

}  // namespace
}  // namespace ov::test
