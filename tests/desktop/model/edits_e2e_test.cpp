// Deleting, renaming, creating folders, opening and saving against the real
// object store, over the desktop OS layer: what the store holds afterwards is
// read back with the object store's own command-line client.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/model/cache_names.h"
#include "model_e2e_support.h"
#include "support/rewriting_relay.h"

// Each test fills a container, signs in, posts one kind of edit to the model and then compares
// three views: what the store holds, what the catalogue shows and what the folder listeners were
// told. The fixture creates a user per test, and sign_in builds the model, so objects put before
// it are in the first listing. Edits answer through callbacks, which the fixture's answer turns
// into plain values. An answer can come before the last notification or request, so tests wait for
// a listener line or call settle before they read the store. Listeners record under a mutex
// because notifications and test code may run on different threads.
extern char** environ;

namespace ov::test {
namespace {

using strings = std::vector<std::string>;

// `swift list <container>`: every object name the store holds, one a line,
// sorted. The token and the storage address go through the environment.
strings swift_list(const local_service& service, const local_service::user& user) {
  const std::string token = storage_token(service, user);
  EXPECT_FALSE(token.empty());
  // out[0] is the read end and stays with this process; out[1] becomes the child's standard
  // output.
  int out[2];
  if (::pipe(out) != 0) return {"(no pipe)"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // The child gets these four variables and nothing of the test's own environment, so settings of
  // the machine cannot send it to another store. The UTF-8 locale is there for names outside
  // ASCII.
  std::vector<std::string> env_text{"OS_AUTH_TOKEN=" + token, "OS_STORAGE_URL=" + user.storage_url, "LANG=C.UTF-8",
                                    "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  // The pointers lead into the strings of env_text, so they are collected once that vector is
  // complete; adding to it later could move the strings. The list has to end in a null pointer, as
  // has the argument list below.
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string container = user.container;
  std::vector<std::string> args_text{"/usr/bin/swift", "list", container};
  std::vector<char*> args;
  for (auto& a : args_text) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  // The loop ends at end of file, which comes because the parent has already closed its own write
  // end. With that still open, read would go on waiting after the child has exited.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  // Without a child there is nothing to wait for. The made-up name matches no expected list, so
  // the calling test fails and shows the reason.
  if (spawned != 0) return {"(swift did not start)"};
  // The exit status is collected after the output has been read to the end. The other way round, a
  // listing larger than the pipe's buffer would block the child while this process waits for it.
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  strings names;
  std::size_t begin = 0;
  // Each line feed ends a name: "a\nb\n" gives "a" and "b". Text after the last one is dropped.
  for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
    names.push_back(text.substr(begin, end - begin));
  }
  // Plain byte order, so expected lists are written that way: "docs/" before "docs/x.txt", and
  // upper case before lower.
  std::sort(names.begin(), names.end());
  return names;
}

// One line per notification, in the order they arrive.
class event_listener final : public directory_notification {
 public:
  // Returns a copy, so callers can search it without the lock while further lines arrive.
  strings events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Compares whole lines, so "file removed 1" is not found in "file removed 12". It goes through
  // events and takes no lock itself, as the mutex is not recursive.
  bool saw(const std::string& line) const {
    const auto all = events();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  int listings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return listings_;
  }

  // A listing is counted and leaves no line, so sign_in can wait for the first one without
  // disturbing the event order.
  void on_listing(const DirectoriesDetail&, const FilesDetail&, const std::vector<std::string>&,
                  const std::vector<std::string>&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++listings_;
  }
  void on_file_states(const std::vector<std::int32_t>& ids, const std::vector<FileState>& states) override {
    // The two vectors run in parallel, and each id gets a line of its own. The lock is taken per
    // line, so a line from another thread may fall in between.
    for (std::size_t i = 0; i < ids.size(); ++i) add("state " + std::to_string(ids[i]) + " " + code(states[i]));
  }
  void on_file_updated(std::int32_t id, std::int32_t, std::uint64_t, std::int32_t, FileState state,
                       const std::vector<std::uint8_t>&) override {
    add("updated " + std::to_string(id) + " " + code(state));
  }
  // Progress leaves no line, since how often it is reported depends on the timing of the transfer.
  void on_progress(std::int32_t, std::int32_t) override {}
  void on_file_removed(std::int32_t id) override { add("file removed " + std::to_string(id)); }
  void on_folder_removed(std::int32_t id) override { add("folder removed " + std::to_string(id)); }
  void on_file_renamed(std::int32_t, std::int32_t, const std::string&) override { add("file renamed"); }
  void on_folder_renamed(std::int32_t, std::int32_t, const std::string&) override { add("folder renamed"); }
  void on_file_added(std::int32_t id, std::int32_t, std::uint64_t, std::int32_t, FileState, const std::string& name,
                     std::int32_t before) override {
    add("file added " + std::to_string(id) + " " + name + " before " + std::to_string(before));
  }
  void on_folder_added(std::int32_t id, std::int32_t, const std::string& name, std::int32_t) override {
    add("folder added " + std::to_string(id) + " " + name);
  }

 private:
  // States are written as their numeric values. Tests that wait for a line spell out the digit, so
  // renumbering FileState means changing those strings too.
  static std::string code(FileState s) { return std::to_string(static_cast<int>(s)); }
  void add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(line));
  }
  mutable std::mutex mutex_;
  strings events_;
  int listings_ = 0;
};

class EditsE2e : public ::testing::Test {
 protected:
  // The storage client needs the user, which exists only from here on; hence the pointer, filled
  // in second.
  void SetUp() override {
    user = service.create_user();
    storage = std::make_unique<storage_client>(service, user);
  }

  // A folder exists in the store as an empty object whose name ends in a slash: "docs" is put as
  // "docs/".
  void put_folder(const std::string& path) { storage->put(path + "/", "", "application/pseudo-folder"); }

  // Signs in with a listener on the root and waits for the merged listing,
  // which an empty container does not get.
  void sign_in(bool empty_container = false) {
    // Each call takes a new data directory, so a second sign-in within a test finds no saved
    // catalogue and builds its tree from the store's listing.
    app = std::make_unique<desktop_model>(service, fresh_data_dir());
    root = std::make_shared<event_listener>();
    ASSERT_EQ(app->sign_in(user.email, user.password, true, root), "");
    if (!empty_container) ASSERT_TRUE(spin_until([&] { return root->listings() > 0; }));
    ASSERT_TRUE(app->settle());
  }

  // The added slash makes the whole path the folder part: "docs/" splits into the folder docs and
  // an empty name, while "docs" would split into the parent and the name "docs".
  std::int32_t folder(const std::string& path) {
    return app->on_model([path](model& m) { return m.catalogue->split_path(path + "/").first; });
  }
  std::int32_t file(const std::string& path) {
    return app->on_model([path](model& m) {
      const auto [f, name] = m.catalogue->split_path(path);
      return m.catalogue->find_file(f, name);
    });
  }
  FileState state_of(std::int32_t g) {
    return app->on_model([g](model& m) { return m.catalogue->file_state(g); });
  }
  // Attaches a new listener to one folder. Rows of that folder are reported there, so tests that
  // watch files below the root need one of these beside root. The reply of list_folder is ignored,
  // whatever its arguments.
  std::shared_ptr<event_listener> listen(std::int32_t f) {
    auto listener = std::make_shared<event_listener>();
    app->on_model([f, listener](model& m) {
      m.list_folder(f, listener, [](auto&&...) {});
      return 0;
    });
    return listener;
  }

  // Puts the file's content where a download would have left it and marks
  // it cached; the path of the cached copy.
  std::string make_cached(std::int32_t g, const std::string& content) {
    // The path is made from the catalogue's hash and name, so the file lies where opening and
    // saving look for it. The content should be the stored object's bytes, as nothing here
    // compares it with the hash. It is written before the state changes, so no cached entry is
    // without its file.
    const std::string path = app->on_model(
        [g](model& m) { return cache_file_path(m.cache_dir, m.catalogue->file_hash(g), m.catalogue->file_name(g)); });
    std::ofstream(path, std::ios::binary) << content;
    app->on_model([g](model& m) { return m.catalogue->set_state(g, FileState::cached); });
    return path;
  }

  // Reads an object straight from the store. A failure comes back as text such as "(status 404)",
  // so a comparison with the expected content fails and shows the status. Encoding the name keeps
  // '#' and '?' from ending the path.
  std::string fetch(const std::string& name) {
    auto r = setup_send("GET",
                        user.storage_url + "/" + http_client::encode(user.container) + "/" + http_client::encode(name),
                        {{"X-Auth-Token", storage_token(service, user)}});
    return r.status == 200 ? r.body : "(status " + std::to_string(r.status) + ")";
  }

  strings tree() { return app->tree(); }

  // Calls post with a callback and waits for the value given to it; Result is named by the caller,
  // as it cannot be deduced. The promise is shared, so a reply after the wait has ended still
  // finds it. Without a reply the test is marked failed, and the default value returned only lets
  // it run on. The callback must be called once at most: a second set_value throws.
  template <class Result, class Post>
  Result answer(Post post) {
    auto got = std::make_shared<std::promise<Result>>();
    auto future = got->get_future();
    post([got](Result r) { got->set_value(r); });
    auto value = spin_for(future);
    if (!value) {
      ADD_FAILURE() << "no reply";
      return Result{};
    }
    return *value;
  }

  // Members are destroyed in reverse order, so the model goes before the service it talks to.
  local_service service;
  local_service::user user;
  std::unique_ptr<storage_client> storage;
  std::unique_ptr<desktop_model> app;
  std::shared_ptr<event_listener> root;
};

TEST_F(EditsE2e, DeletingAFileAndAFolderEmptiesTheStoreOfThem) {
  storage->put("a b.txt", "one");
  put_folder("docs");
  storage->put("docs/x.txt", "two");
  put_folder("docs/sub");
  storage->put("docs/sub/y#1.txt", "three");
  storage->put("keep.txt", "four");
  sign_in();
  const std::int32_t docs = folder("docs");
  const std::int32_t ab = file("a b.txt");

  app->subject->post_delete_selection({docs}, {ab});
  ASSERT_TRUE(spin_until([&] { return root->saw("folder removed " + std::to_string(docs)); }));
  ASSERT_TRUE(app->settle());
  // Both folder markers, "docs/" and "docs/sub/", have to go along with the files; a marker left
  // behind would bring its folder back at the next listing.
  EXPECT_EQ(swift_list(service, user), (strings{"keep.txt"}));
  EXPECT_TRUE(root->saw("file removed " + std::to_string(ab)));
  auto files = app->files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.begin()->first, "keep.txt");
}

TEST_F(EditsE2e, ADeleteTheStoreRefusesLeavesTheFileAndFolderShown) {
  put_folder("docs");
  storage->put("docs/x.txt", "two");
  storage->put("y.txt", "three");
  sign_in();
  const std::int32_t docs = folder("docs");
  const std::int32_t x = file("docs/x.txt");
  const std::int32_t y = file("y.txt");
  // Caching y gives the test two starting states: after the refusal y must return to cached and x
  // to remote.
  make_cached(y, "three");
  // The file x is a row of docs, not of the root, so its return is reported to a listener on docs.
  auto in_docs = listen(docs);
  // The store answers 401 to a token it does not know, and this session
  // has nothing to renew it with.
  app->on_model([](model& m) {
    m.storage_session->renewal.reset();
    m.storage_session->token = "no-such-token";
    return 0;
  });

  app->subject->post_delete_selection({docs}, {y});
  ASSERT_TRUE(spin_until([&] { return root->saw("updated " + std::to_string(y) + " 4"); }));
  ASSERT_TRUE(spin_until([&] { return in_docs->saw("updated " + std::to_string(x) + " 0"); }));
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(state_of(x), FileState::remote);
  EXPECT_EQ(state_of(y), FileState::cached);
  // The folder stays because its file and its marker are still in the store, as the listing below
  // confirms.
  EXPECT_FALSE(app->on_model([docs](model& m) { return m.catalogue->folder_is_removed(docs); }));
  EXPECT_FALSE(root->saw("folder removed " + std::to_string(docs)));
  EXPECT_EQ(swift_list(service, user), (strings{"docs/", "docs/x.txt", "y.txt"}));
}

// "Cancel All" while the store has done deletes whose answers have not
// come back yet: the catalogue and the open folder end as the store is.
TEST_F(EditsE2e, CancelAllWithDeletesDoneButNotAnsweredEndsAsTheStore) {
  put_folder("big");
  std::vector<std::pair<std::string, std::string>> objects;
  // Numbering from 100 to 139 keeps the names equally long, so numeric and byte order agree.
  for (int i = 0; i < 40; ++i) objects.emplace_back("big/f" + std::to_string(100 + i) + ".txt", "x");
  storage->put_many(objects);
  storage->put("keep.txt", "k");
  sign_in();
  const std::int32_t big = folder("big");
  auto in_big = listen(big);
  rewriting_relay relay(std::stoi(service.value("KELVO_PROXY_SERVER_PORT")), 0, 0);
  app->on_model([&relay](model& m) {
    m.storage_session->storage_url = relay.through(m.storage_session->storage_url);
    return 0;
  });
  // Three deletes reach the store, which does them; their answers wait.
  // Every later delete waits unsent, and is dropped when it is cancelled.
  relay.hold_verb("DELETE", 3);

  app->subject->post_delete_selection({big}, {});
  // From here the store and the client disagree: three objects are gone, and the client has not
  // heard of it. The cancel has to come in exactly this gap.
  ASSERT_TRUE(spin_until([&] { return relay.replies_waiting() == 3; }));
  const auto cancelled = answer<unsigned long long>(
      [&](auto reply) { app->subject->post([reply](model& m) { m.cancel_all_tasks(reply); }); });
  EXPECT_EQ(cancelled, 41u) << "40 files and the folder's marker";
  ASSERT_TRUE(app->settle());

  // The store held 40 files, one marker and keep.txt, 42 in all; less the three deleted, 39
  // remain.
  const strings held = swift_list(service, user);
  ASSERT_EQ(held.size(), 39u) << "keep.txt, big/ and 37 of the files";
  strings held_files;
  for (const auto& name : held) {
    // Names that end in a slash are folder markers, which app->files does not list.
    if (name.back() != '/') held_files.push_back(name);
  }
  strings shown;
  for (const auto& [path, file] : app->files()) {
    shown.push_back(path);
    EXPECT_EQ(file.state, FileState::remote) << path;
  }
  EXPECT_EQ(shown, held_files);
  // The tree has folders as well as files, so its size is compared with the unfiltered listing.
  EXPECT_EQ(tree().size(), held.size());
  // The open folder lost exactly the rows of the files that went.
  const auto events = in_big->events();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.rfind("file removed ", 0) == 0; }),
            3);
}

TEST_F(EditsE2e, FilesWithAnyCharactersAreRenamedByACopyAndADelete) {
  // The names hold characters with a meaning in URLs, '#', '?', '%' and '+', as well as spaces and
  // UTF-8 outside ASCII. Each one has to survive as the source and as the target of a copy.
  const std::vector<std::pair<std::string, std::string>> renames = {
      {"a#b.txt", "c#d.txt"},
      {"a?b.txt", "what? really.txt"},
      {"caf\xc3\xa9.txt", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"},
      {"100%.txt", "a+b 50%.txt"},
      {"x y/z #?.txt", "x y/\xce\xb1\xce\xb2 #?.txt"},
  };
  for (const auto& [from, to] : renames) storage->put(from, "content of " + from);
  sign_in();

  for (const auto& [from, to] : renames) {
    const std::int32_t g = file(from);
    ASSERT_GE(g, 0) << from;
    // A rename takes the last part of the path alone: "x y/z #?.txt" is renamed within "x y".
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is taken.
    const std::string new_name = to.substr(to.rfind('/') + 1);
    EXPECT_EQ(answer<file_rename_result>([&](auto reply) { app->subject->post_rename_file(g, new_name, reply); }),
              file_rename_result::ok)
        << from;
  }
  ASSERT_TRUE(app->settle());
  strings expected;
  for (const auto& [from, to] : renames) expected.push_back(to);
  // swift_list returns sorted names, while the table above is in no particular order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(swift_list(service, user), expected);
  for (const auto& [from, to] : renames) {
    EXPECT_EQ(fetch(to), "content of " + from);
    EXPECT_TRUE(app->files().count(to)) << to;
    EXPECT_FALSE(app->files().count(from)) << from;
  }
}

TEST_F(EditsE2e, ARefusedRenameSendsNothing) {
  storage->put("x.txt", "x");
  sign_in();
  const std::int32_t g = file("x.txt");
  // A slash, a dot segment and a control character: all three are answered with the same value,
  // exists, although no such object is in the store.
  for (const std::string name : {"a/b.txt", "..", "a\nb.txt"}) {
    EXPECT_EQ(answer<file_rename_result>([&](auto reply) { app->subject->post_rename_file(g, name, reply); }),
              file_rename_result::exists);
  }
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(swift_list(service, user), (strings{"x.txt"}));
}

TEST_F(EditsE2e, ANameTooLongForTheStoreIsAnsweredFailedAndTheFileKeepsItsName) {
  storage->put("x.txt", "x");
  sign_in();
  const std::int32_t g = file("x.txt");
  // 1036 + 4 makes 1040 bytes, above the 1024 that OpenStack Swift allows for an object name by
  // default. The characters themselves are harmless, so the answer is failed and not exists as for
  // the names above.
  const std::string long_name = std::string(1036, 'n') + ".txt";
  EXPECT_EQ(answer<file_rename_result>([&](auto reply) { app->subject->post_rename_file(g, long_name, reply); }),
            file_rename_result::failed);
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(swift_list(service, user), (strings{"x.txt"}));
  EXPECT_TRUE(app->files().count("x.txt"));
  EXPECT_FALSE(app->files().count(long_name));
}

TEST_F(EditsE2e, AFolderIsRenamedWithEverythingInIt) {
  put_folder("old");
  storage->put("old/x.txt", "x");
  put_folder("old/deep");
  storage->put("old/deep/y?.txt", "y");
  storage->put("other.txt", "o");
  sign_in();
  const std::int32_t old = folder("old");

  EXPECT_EQ(answer<folder_rename_result>(
                [&](auto reply) { app->subject->post_rename_folder(old, "new n\xc3\xa4me", reply); }),
            folder_rename_result::ok);
  // The reply and the removal of the old row are separate events, so the test waits for the second
  // before it settles.
  ASSERT_TRUE(spin_until([&] { return root->saw("folder removed " + std::to_string(old)); }));
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(swift_list(service, user), (strings{"new n\xc3\xa4me/", "new n\xc3\xa4me/deep/",
                                                "new n\xc3\xa4me/deep/y?.txt", "new n\xc3\xa4me/x.txt", "other.txt"}));
  EXPECT_EQ(fetch("new n\xc3\xa4me/deep/y?.txt"), "y");
  // The renamed folder is reported as a new row: the id is looked up under the new path, and the
  // old id was reported removed.
  EXPECT_TRUE(root->saw("folder added " + std::to_string(folder("new n\xc3\xa4me")) + " new n\xc3\xa4me"));
}

// Nothing stays under the old name, and the tree shows what the store
// holds, also after the next sign-in builds it from the store's listing.
TEST_F(EditsE2e, ARenamedFolderTakesItsEmptySubFolderAndItsOwnMarker) {
  put_folder("Project X");
  storage->put("Project X/a.txt", "a");
  put_folder("Project X/emptydir");
  sign_in();
  const std::int32_t x = folder("Project X");

  EXPECT_EQ(answer<folder_rename_result>([&](auto reply) { app->subject->post_rename_folder(x, "Project Y", reply); }),
            folder_rename_result::ok);
  ASSERT_TRUE(spin_until([&] { return root->saw("folder removed " + std::to_string(x)); }));
  ASSERT_TRUE(app->settle());
  const strings expected{"Project Y/", "Project Y/a.txt", "Project Y/emptydir/"};
  EXPECT_EQ(swift_list(service, user), expected);
  EXPECT_EQ(tree(), expected);
  auto head = http_client::send(
      "HEAD",
      user.storage_url + "/" + http_client::encode(user.container) + "/" + http_client::encode("Project Y/emptydir/"),
      {{"X-Auth-Token", storage_token(service, user)}});
  // The marker of the empty sub-folder has to keep its content type under the new name, not just
  // its name and empty body.
  EXPECT_EQ(head.header("Content-Type"), "application/pseudo-folder");

  // The first model is destroyed before the second sign-in, so the two never run side by side.
  app.reset();
  sign_in();
  EXPECT_EQ(tree(), expected);
}

TEST_F(EditsE2e, ACachedFileRenamedToAnotherExtensionStillOpens) {
  storage->put("photo.jpg", "not really a jpeg");
  sign_in();
  const std::int32_t g = file("photo.jpg");
  // The cached file's path depends on the name as well as the hash, so a change from jpg to txt
  // also changes where the cached copy is looked for.
  make_cached(g, "not really a jpeg");

  EXPECT_EQ(answer<file_rename_result>([&](auto reply) { app->subject->post_rename_file(g, "photo.txt", reply); }),
            file_rename_result::ok);
  // Looked up again by the new name, without assuming that the old id still stands for the file.
  const std::int32_t renamed = file("photo.txt");
  ASSERT_TRUE(spin_until([&] { return state_of(renamed) == FileState::cached; }));
  ASSERT_TRUE(app->settle());
  // Bundles the two arguments of the open callback, since answer carries a single value.
  struct opened {
    FileType kind;
    std::string path;
  };
  const auto got = answer<opened>([&](auto reply) {
    app->subject->post_open_file(renamed, [reply](FileType kind, std::string path) { reply(opened{kind, path}); });
  });
  EXPECT_EQ(got.kind, FileType::text);
  // "/photo.txt" has 10 characters. A shorter path would make the subtraction below wrap round and
  // substr throw.
  ASSERT_GE(got.path.size(), 10u);
  EXPECT_EQ(got.path.substr(got.path.size() - 10), "/photo.txt");
  const auto bytes = file_bytes(got.path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "not really a jpeg");
  EXPECT_EQ(swift_list(service, user), (strings{"photo.txt"}));
}

TEST_F(EditsE2e, AnOpenedFileIsAReadOnlyCopyUnderItsOwnNameThatSignOutClears) {
  storage->put("docs/notes.txt", "some notes");
  storage->put("other/notes.txt", "other notes");
  sign_in();
  const std::int32_t g = file("docs/notes.txt");
  const std::int32_t h = file("other/notes.txt");
  const std::string cached = make_cached(g, "some notes");
  make_cached(h, "other notes");
  auto open = [&](std::int32_t file) {
    return answer<std::string>(
        [&](auto reply) { app->subject->post_open_file(file, [reply](FileType, std::string path) { reply(path); }); });
  };

  const std::string opened = open(g);
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(fs::path(opened).filename(), "notes.txt");
  // The copy lies at opened/<folder>/notes.txt. The folder in between lets two files of the same
  // name be open at once.
  EXPECT_EQ(fs::path(opened).parent_path().parent_path(), fs::path(app->data_dir()) / "opened");
  // Read permission for everyone and write for nobody, 0444; the mask leaves out bits such as
  // setuid. The folder around it is open to the owner alone, 0700.
  EXPECT_EQ(fs::status(opened).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(fs::status(fs::path(opened).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  const auto bytes = file_bytes(opened);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "some notes");
  // A file of the same name elsewhere has a copy of its own.
  const std::string other = open(h);
  EXPECT_NE(other, opened);
  EXPECT_EQ(fs::path(other).filename(), "notes.txt");

  // Whatever a program manages to write there never reaches the cache.
  fs::permissions(opened, fs::perms::owner_write, fs::perm_options::add);
  std::ofstream(opened, std::ios::binary | std::ios::trunc) << "edited";
  const auto kept = file_bytes(cached);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "some notes");
  // Opened again, the copy is the cached bytes again.
  const auto again = file_bytes(open(g));
  EXPECT_EQ(std::string(again.begin(), again.end()), "some notes");

  ASSERT_TRUE(app->sign_out());
  EXPECT_FALSE(fs::exists(fs::path(app->data_dir()) / "opened"));
}

TEST_F(EditsE2e, ANewFolderIsAMarkerOnTheStore) {
  // An empty container gets no merged listing, and waiting for one would time out.
  sign_in(true);
  auto create = [&](std::int32_t parent, const std::string& name) {
    return answer<folder_create_result>([&](auto reply) {
      app->subject->post([parent, name, reply](model& m) { m.create_folder(parent, name, reply); });
    });
  };
  EXPECT_EQ(create(0, "New folder \xc3\xa9#1"), folder_create_result::ok);
  // The id of the new folder is the parent of the next one, so the second marker has to carry both
  // names in its path.
  const std::int32_t made = folder("New folder \xc3\xa9#1");
  EXPECT_EQ(create(made, "\xe6\x97\xa5\xe6\x9c\xac"), folder_create_result::ok);
  // Dashes only, a slash, the two dot segments and a control character: the last string is "tab",
  // a tab and "here". The listing below shows that none of them reached the store.
  for (const std::string name : {"---", "a/b", ".", "..", "tab\there"}) {
    EXPECT_EQ(create(0, name), folder_create_result::invalid_name) << name;
  }
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(swift_list(service, user),
            (strings{"New folder \xc3\xa9#1/", "New folder \xc3\xa9#1/\xe6\x97\xa5\xe6\x9c\xac/"}));
  auto head = setup_send("HEAD",
                         user.storage_url + "/" + http_client::encode(user.container) + "/" +
                             http_client::encode("New folder \xc3\xa9#1/"),
                         {{"X-Auth-Token", storage_token(service, user)}});
  EXPECT_EQ(head.header("Content-Type"), "application/pseudo-folder");
  EXPECT_TRUE(root->saw("folder added " + std::to_string(made) + " New folder \xc3\xa9#1"));
}

// A name that climbs out never enters the catalogue (no request could reach
// it), so nothing of it can be saved anywhere either.
TEST_F(EditsE2e, SavedFilesStayInsideTheChosenFolder) {
  storage->put("../../x", "climber");
  storage->put("docs/y.txt", "plain");
  storage->put("docs/z.txt", "not cached");
  sign_in();
  EXPECT_FALSE(app->files().count("../../x"));
  make_cached(file("docs/y.txt"), "plain");

  const fs::path base = fs::path(app->data_dir()) / "save-base";
  // Two levels below base, so that "../../x" taken from here would land at base/x, still inside
  // the test's own directory where the checks can see it.
  const fs::path target = base / "one" / "two";
  fs::create_directories(target);
  app->on_model([target](model& m) {
    // Folder 0 selects the whole tree, so y.txt, z.txt and anything else in the catalogue is asked
    // for.
    m.save_files(target.string(), {0}, {});
    return 0;
  });
  auto text = [](const fs::path& p) {
    auto bytes = file_bytes(p.string());
    return std::string(bytes.begin(), bytes.end());
  };
  // The copies are written on the I/O thread, which tells nobody.
  EXPECT_TRUE(spin_until([&] { return text(target / "docs" / "y.txt") == "plain"; }));
  ASSERT_TRUE(app->settle());
  // Saving copies from the cache, and z.txt was never cached, so no file appears for it.
  EXPECT_FALSE(fs::exists(target / "docs" / "z.txt"));
  // Nothing anywhere above the chosen folder.
  EXPECT_FALSE(fs::exists(base / "x"));
  EXPECT_FALSE(fs::exists(base / "one" / "x"));
  EXPECT_FALSE(fs::exists(target / "x"));
  // Counts regular files at any depth and leaves out directories. The single one is docs/y.txt, so
  // a stray file under a name the checks above do not try would show here.
  std::size_t below_base = 0;
  for (const auto& entry : fs::recursive_directory_iterator(base)) below_base += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(below_base, 1u);
}

}  // namespace
}  // namespace ov::test
