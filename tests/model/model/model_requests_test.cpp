/*
 * Checks how the model issues request ids, keeps a cancel token under each id and cancels the
 * tokens together. Calls on the model go through on_model, while the registry and the recorded OS
 * calls are read from the test's own thread. That is why several tests wait with wait_idle or
 * settle before they look. Cancelling and forgetting are separate steps: a cancelled token stays
 * in the registry until its id is forgotten.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model/catalogue/content_index.h"
#include "model_fixture.h"

namespace ov::test {
namespace {

using Requests = ModelTest;

TEST_F(Requests, IdsStartAtOneAndANullTokenIsNotRegistered) {
  auto seen = on_model([](model& m) {
    std::vector<std::int64_t> ids;
    ids.push_back(m.next_request_id());
    // A null token still uses up its id: 1 is spent with no entry, so the next request gets 2 and
    // the registry ends with one entry.
    m.register_request(ids.back(), nullptr);
    ids.push_back(m.next_request_id());
    m.register_request(ids.back(), std::make_shared<counting_token>());
    return std::make_pair(ids, m.registry->size());
  });
  EXPECT_EQ(seen.first, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(seen.second, 1u);
  EXPECT_TRUE(subject->registry->holds(2));
  EXPECT_FALSE(subject->registry->holds(1));
}

TEST_F(Requests, ATokenIsHeldUnderTheIdHandedInNotTheLastOneIssued) {
  // A request whose token arrives after a later request took its id: each
  // token must stay under its own id, so forgetting one releases only it.
  auto first = std::make_shared<counting_token>();
  auto second = std::make_shared<counting_token>();
  auto held = on_model([&](model& m) {
    const std::int64_t a = m.next_request_id();
    const std::int64_t b = m.next_request_id();
    // Registered in reverse order of issue: b is 2 and a is 1. A registry that used the last
    // issued id would put both tokens under 2, and forgetting b would then lose the first one too.
    m.register_request(b, second);
    m.register_request(a, first);
    m.forget_request(b);
    return std::make_pair(a, b);
  });
  // Forgetting takes effect on the UI thread, so the registry is read only once that thread is
  // idle.
  ui->wait_idle();
  EXPECT_TRUE(subject->registry->holds(held.first));
  EXPECT_FALSE(subject->registry->holds(held.second));
  EXPECT_EQ(subject->registry->size(), 1u);
  EXPECT_EQ(on_model([](model& m) { return m.cancel_requests(); }), 1);
  EXPECT_EQ(first->cancels, 1) << "the first request's token was kept";
  EXPECT_EQ(second->cancels, 0);
}

TEST_F(Requests, AForgottenRequestLeavesOnTheUiThreadAndAnUnknownIdIsHarmless) {
  // Made on the model thread, so that only the registry holds it.
  auto held = on_model([](model& m) {
    auto token = std::make_shared<counting_token>();
    m.register_request(m.next_request_id(), token);
    // 1 is the id just issued, as a new model counts from one; 99 was never issued.
    m.forget_request(1);
    m.forget_request(99);
    // Only a weak pointer leaves the lambda. A shared one would keep the token alive and hide
    // whether the registry let go of it.
    return std::weak_ptr<counting_token>(token);
  });
  ui->wait_idle();
  EXPECT_EQ(subject->registry->size(), 0u);
  EXPECT_TRUE(held.expired()) << "the entry's token is released with it";
}

TEST_F(Requests, CancellingWithoutACatalogueStillCancelsEveryRequest) {
  auto a = std::make_shared<counting_token>();
  auto b = std::make_shared<counting_token>();
  const int count = on_model([a, b](model& m) {
    m.register_request(m.next_request_id(), a);
    m.register_request(m.next_request_id(), b);
    return m.cancel_requests();
  });
  EXPECT_EQ(count, 2);
  EXPECT_EQ(a->cancels, 1);
  EXPECT_EQ(b->cancels, 1);
  EXPECT_EQ(subject->registry->size(), 2u) << "entries stay until their completions forget them";
}

TEST_F(Requests, CancelAllCountsResetsDownloadsSavesAndResendsTheOpenFolders) {
  auto listener = std::make_shared<recording_listener>();
  std::vector<std::shared_ptr<counting_token>> tokens(3);
  for (auto& t : tokens) t = std::make_shared<counting_token>();
  auto reported = std::make_shared<std::promise<unsigned long long>>();
  on_model([&](model& m) {
    m.user_name = "a@b.c";
    auto index = std::make_unique<content_index>();
    for (const char* name : {"one.jpg", "two.jpg", "three.txt"}) {
      const auto g = index->add_or_revive_file(0, name, {1, 2});
      index->set_size(g, 10);
    }
    // Files are numbered in the order they were added, so 0 and 1 are downloading and 2 is left
    // alone.
    index->set_state(0, FileState::downloading);
    index->set_percent(0, 40);
    index->set_state(1, FileState::downloading);
    m.install_catalogue(std::move(index));
    m.list_folder(0, listener, [](auto...) {});
    for (auto& t : tokens) {
      m.register_request(m.next_request_id(), t);
    }
    m.cancel_all_tasks([reported](unsigned long long n) { reported->set_value(n); });
  });
  // The count is of the three registered tokens, not of the two downloads. Waiting here also
  // ensures the cancel has run before the tokens are read.
  EXPECT_EQ(reported->get_future().get(), 3u);
  for (auto& t : tokens) EXPECT_EQ(t->cancels, 1);
  settle();
  auto states = on_model([](model& m) {
    return std::vector<std::pair<FileState, std::int32_t>>{
        {m.catalogue->file_state(0), m.catalogue->describe_file(0).percent},
        {m.catalogue->file_state(1), m.catalogue->describe_file(1).percent}};
  });
  for (const auto& s : states) {
    EXPECT_EQ(s.first, FileState::remote);
    EXPECT_EQ(s.second, 0);
  }
  EXPECT_EQ(os->calls("write_protected_file").size(), 1u);
  EXPECT_EQ(os->calls("write_protected_file").at(0).args.at(0), "/data/a@b.c.bin");
  // The one listing event shows file 0 as remote, so it was made after the download states were
  // reset, not when the folder was opened.
  EXPECT_EQ(listener->events(), (std::vector<std::string>{"listing 0 3"}));
  EXPECT_EQ(listener->last_files().states.at(0), FileState::remote);
}

TEST_F(Requests, CancelAllWithNothingRunningReportsZero) {
  auto reported = std::make_shared<std::promise<unsigned long long>>();
  // With no token registered the callback must still run, or the wait below would never end.
  on_model([reported](model& m) { m.cancel_all_tasks([reported](unsigned long long n) { reported->set_value(n); }); });
  EXPECT_EQ(reported->get_future().get(), 0u);
  settle();
  EXPECT_TRUE(os->calls("write_protected_file").empty());
}

}  // namespace
}  // namespace ov::test
