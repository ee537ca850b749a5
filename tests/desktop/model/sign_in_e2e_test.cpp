// Signing in and out against the local service, over the desktop's own OS
// layer and the private keyring: what config.bin, the credential store and
// the data directory hold afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "model_e2e_support.h"

namespace ov::test {
namespace {

// Each test creates its users on the service, takes a data directory and drives a desktop_model
// through signing in or out. The answer to a sign-in does not mean its effects have landed, so
// results that should appear are polled with spin_until. Results that should be absent are checked
// after settle() or sign_out(). State inside the model is read through on_model. GoogleTest builds
// a new fixture for each test, so tests share no service object.
class SignInE2e : public ::testing::Test {
 protected:
  local_service service;
};

TEST_F(SignInE2e, RightPasswordRememberedWritesConfigAndStoresThePassword) {
  auto user = service.create_user();
  const std::string dir = fresh_data_dir();
  {
    // The inner scope destroys this model before a second one opens the same directory, so what
    // that one finds comes from storage and not from memory.
    desktop_model app(service, dir);
    ASSERT_EQ(app.sign_in(user.email, user.password, true), "");
    EXPECT_TRUE(spin_until([&] { return app.read_credential(user.email) == user.password; }));

    // A protected file: the payload, then its 32-byte SHA-256.
    const auto expected = model::config_payload(user.email);
    // Must stop the test on failure: std::equal below reads expected.size() bytes from on_disk and
    // would run past the end of a shorter file. A 40-byte payload, for example, needs a 72-byte
    // file.
    ASSERT_TRUE(spin_until([&] { return file_bytes(dir + "/config.bin").size() == expected.size() + 32; }));
    auto on_disk = file_bytes(dir + "/config.bin");
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), on_disk.begin()));
    EXPECT_TRUE(fs::is_directory(dir + "/cache/content"));
    EXPECT_TRUE(app.settle());
    EXPECT_EQ(app.on_model([](model& m) { return m.user_name; }), user.email);
  }
  // The next start finds both and could sign in without asking.
  desktop_model next(service, dir);
  EXPECT_EQ(next.load_config(), std::make_pair(user.email, user.password));
}

TEST_F(SignInE2e, WithoutRememberTheCredentialEntryIsEmpty) {
  auto user = service.create_user();
  const std::string dir = fresh_data_dir();
  desktop_model app(service, dir);
  // A password remembered by an earlier sign-in is blanked by this one.
  ASSERT_EQ(app.sign_in(user.email, user.password, true), "");
  // Waits until the password is really stored; otherwise the check for an empty entry could pass
  // before anything had been written.
  ASSERT_TRUE(spin_until([&] { return app.read_credential(user.email) == user.password; }));
  ASSERT_EQ(app.sign_in(user.email, user.password, false), "");
  EXPECT_TRUE(spin_until([&] { return app.read_credential(user.email).empty(); }));
  EXPECT_TRUE(app.settle());
  // The address is still remembered; only the password half of the pair is blank.
  EXPECT_EQ(app.load_config(), std::make_pair(user.email, std::string()));
}

TEST_F(SignInE2e, WrongPasswordFailsAndWritesNothing) {
  auto user = service.create_user();
  const std::string dir = fresh_data_dir();
  desktop_model app(service, dir);
  EXPECT_EQ(app.sign_in(user.email, user.password + "x", true), "Login failed");
  // An unknown address gets the same message as a wrong password.
  EXPECT_EQ(app.sign_in("nobody." + user.email, user.password, true), "Login failed");
  EXPECT_TRUE(app.settle());
  EXPECT_FALSE(fs::exists(dir + "/config.bin"));
  EXPECT_EQ(app.read_credential(user.email), "");
  // Empty only if there is neither a user name nor a catalogue; a failure prints which one was
  // left.
  EXPECT_EQ(app.on_model([](model& m) { return m.user_name + (m.catalogue ? "+catalogue" : ""); }), "");
}

TEST_F(SignInE2e, SignOutLeavesNothingOfTheAccountBehind) {
  auto user = service.create_user();
  storage_client storage(service, user);
  storage.put("notes.txt", "some notes");
  const std::string dir = fresh_data_dir();
  desktop_model app(service, dir);
  auto listener = std::make_shared<root_listener>();
  ASSERT_EQ(app.sign_in(user.email, user.password, true, listener), "");
  ASSERT_TRUE(spin_until([&] { return listener->listings() > 0; }));
  ASSERT_TRUE(app.settle());
  const std::string catalogue_file = dir + "/" + user.email + ".bin";
  // The file has to exist before signing out, or its absence afterwards would prove nothing.
  ASSERT_TRUE(spin_until([&] { return fs::exists(catalogue_file); }));
  // A downloaded file, as the downloads leave them.
  std::ofstream(dir + "/cache/content/0123456789abcdef0123456789abcdef.TXT") << "cached";

  ASSERT_TRUE(app.sign_out());
  EXPECT_FALSE(fs::exists(dir + "/config.bin"));
  EXPECT_FALSE(fs::exists(catalogue_file));
  // is_empty throws if the path does not exist, so the directory itself has to outlive the
  // sign-out.
  EXPECT_TRUE(fs::is_empty(dir + "/cache/content"));
  EXPECT_EQ(app.read_credential(user.email), "");
  EXPECT_EQ(app.on_model([](model& m) {
    return m.user_name + (m.catalogue ? "+catalogue" : "") + (m.storage_session ? "+session" : "") +
           (m.observers.empty() ? "" : "+listeners");
  }),
            "");
}

TEST_F(SignInE2e, SignOutDuringTheListingThenAnotherUserSeesOnlyTheirOwnFiles) {
  auto first = service.create_user();
  auto second = service.create_user();
  storage_client first_storage(service, first);
  for (int i = 0; i < 30; ++i) first_storage.put("first/file " + std::to_string(i) + ".txt", "x");
  storage_client second_storage(service, second);
  second_storage.put("mine.txt", "second's");

  const std::string dir = fresh_data_dir();
  desktop_model app(service, dir);
  // Shared with the callbacks, so the promises stay alive even if a failed assertion ends the test
  // early.
  auto signed_out = std::make_shared<std::promise<bool>>();
  auto out = signed_out->get_future();
  auto answer = std::make_shared<std::promise<std::string>>();
  auto in = answer->get_future();
  model* m = app.subject.get();
  // Posted directly so that the sign-out can be queued from inside the reply, before the test
  // thread sees the answer.
  app.subject->post_sign_in(first.email, first.password, true, [answer, signed_out, m](std::string error) {
    // Queued before the sign-in posts its listing, so it runs just after
    // the names have been asked for (the newest command runs first).
    m->post([signed_out](model& later) { later.sign_out([signed_out] { signed_out->set_value(true); }); });
    answer->set_value(error);
  });
  // No answer in time becomes "(none)", which cannot be mistaken for the empty string that means
  // success.
  ASSERT_EQ(spin_for(in).value_or("(none)"), "");
  ASSERT_TRUE(spin_for(out).value_or(false));
  ASSERT_TRUE(app.settle());
  EXPECT_FALSE(fs::exists(dir + "/config.bin"));
  EXPECT_FALSE(fs::exists(dir + "/" + first.email + ".bin"));
  EXPECT_EQ(app.read_credential(first.email), "");

  auto listener = std::make_shared<root_listener>();
  ASSERT_EQ(app.sign_in(second.email, second.password, true, listener), "");
  ASSERT_TRUE(spin_until([&] { return listener->listings() > 0; }));
  ASSERT_TRUE(app.settle());
  auto files = app.files();
  // Guards the begin() below, and shows that none of the first user's 30 files remain.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.begin()->first, "mine.txt");
  EXPECT_EQ(listener->file_names(), (std::vector<std::string>{"mine.txt"}));
  // Checked again because the second sign-in uses the same model and directory.
  EXPECT_FALSE(fs::exists(dir + "/" + first.email + ".bin"));
  EXPECT_EQ(app.load_config().first, second.email);
}

}  // namespace
}  // namespace ov::test
