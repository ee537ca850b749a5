// Uploads against the local object store over the desktop OS layer: what the
// store holds afterwards, what the next sign-in lists, and what stays cached.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/model/cache_names.h"
#include "support/rewriting_relay.h"
#include "transfer_e2e_support.h"

namespace ov::test {
namespace {

std::int32_t folder_id_of(model& m, const std::string& path) {
  for (std::int32_t f = 0; f < m.catalogue->folder_count(); ++f)
    if (m.catalogue->folder_path(f) == path) return f;
  return -1;
}

class UploadsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sibling : {"-local", "-outside", "-elsewhere"}) fs::remove_all(dir + sibling);
    // The store's container exists once something is in it; the listing
    // after the sign-in then has something to merge.
    storage.put("seed.txt", "seed");
    sign_in_listed(*app, user, root);
  }

  // Returns once the uploads are asked for.
  void upload(std::int32_t folder, const std::vector<std::string>& names, const std::vector<std::string>& paths) {
    app->on_model([folder, names, paths](model& m) {
      m.upload_files(folder, names, paths, {});
      return true;
    });
  }

  bool all_settled(const std::vector<std::string>& paths, FileState wanted) {
    auto files = app->files();
    return std::all_of(paths.begin(), paths.end(), [&](const std::string& p) {
      auto found = files.find(p);
      return found != files.end() && found->second.state == wanted;
    });
  }

  std::string cached(const std::string& etag, const std::string& extension) const {
    return dir + "/cache/content/" + etag + "." + extension;
  }

  local_service service;
  local_service::user user = service.create_user();
  storage_client storage{service, user};
  store_reader store{service, user};
  std::string dir = fresh_data_dir();
  std::string local = dir + "-local";
  std::unique_ptr<desktop_model> app = std::make_unique<desktop_model>(service, dir);
  std::shared_ptr<transfer_listener> root = std::make_shared<transfer_listener>();
};

TEST_F(UploadsE2e, NamesOfEveryKindRoundTripThroughTheStoreAndTheNextListing) {
  const std::vector<std::string> names = {"a b.txt",
                                          "a#b.txt",
                                          "a?b.txt",
                                          "100%.txt",
                                          "a+b.txt",
                                          "caf\xc3\xa9.txt",
                                          "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt",
                                          "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1.md"};
  std::vector<std::string> paths;
  std::map<std::string, std::string> contents;
  for (std::size_t i = 0; i < names.size(); ++i) {
    contents[names[i]] = "content of " + names[i] + std::string(i * 100, '.');
    paths.push_back(local + "/" + names[i]);
    write_local(paths.back(), contents[names[i]]);
  }
  // One file alone, then the rest at once.
  upload(0, {names[0]}, {paths[0]});
  upload(0, std::vector<std::string>(names.begin() + 1, names.end()),
         std::vector<std::string>(paths.begin() + 1, paths.end()));
  ASSERT_TRUE(spin_until([&] { return all_settled(names, FileState::cached); }));
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(root->added().size(), names.size());

  const auto files = app->files();
  for (const auto& name : names) {
    const auto r = store.get(name);
    ASSERT_EQ(r.status, 200) << name;
    EXPECT_EQ(r.body, contents[name]) << name;
    const auto& entry = files.at(name);
    EXPECT_EQ(entry.hash, r.etag_md5()) << name;
    EXPECT_EQ(entry.size, contents[name].size()) << name;
    // The uploaded file is held locally at once, under the usual name.
    const std::string extension = name.substr(name.rfind('.') + 1);
    std::string upper = extension;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(text_of(cached(entry.hash, upper)), contents[name]) << name;
  }

  // Another computer signing in lists them with the same sizes and hashes.
  app = std::make_unique<desktop_model>(service, dir + "-elsewhere");
  auto elsewhere = std::make_shared<transfer_listener>();
  sign_in_listed(*app, user, elsewhere);
  const auto listed = app->files();
  for (const auto& name : names) {
    ASSERT_EQ(listed.count(name), 1u) << name;
    EXPECT_EQ(listed.at(name).hash, files.at(name).hash) << name;
    EXPECT_EQ(listed.at(name).size, files.at(name).size) << name;
    EXPECT_EQ(listed.at(name).state, FileState::remote) << name;
  }
}

// An uploaded image is held locally at once, as the store holds it, and its
// thumbnail is made from that copy; the catalogue's hash is the store's MD5
// whether the store sends its tags bare or quoted.
TEST_F(UploadsE2e, AnUploadedImageIsCachedAsStoredWithItsThumbnail) {
  // A 1x1 grey PNG.
  const std::string png = {
      '\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0,   0,   0,      '\x0d', 'I',    'H',    'D', 'R', 0,   0,
      0,      1,   0,   0,   0,    1,    8,      4,    0,   0,   0,      '\xb5', '\x1c', '\x0c', 2,   0,   0,   0,
      '\x0b', 'I', 'D', 'A', 'T',  'x',  '\xda', 'c',  'd', '`', 0,      0,      0,      6,      0,   2,   '0', '\x81',
      '\xd0', '/', 0,   0,   0,    0,    'I',    'E',  'N', 'D', '\xae', 'B',    '`',    '\x82'};
  write_local(local + "/scan.png", png);
  upload(0, {"scan.png"}, {local + "/scan.png"});
  ASSERT_TRUE(spin_until([&] { return all_settled({"scan.png"}, FileState::cached); }));
  const std::int32_t image = file_id(*app, "scan.png");
  ASSERT_TRUE(spin_until([&] {
    return app->on_model([image](model& m) { return !m.catalogue->describe_file(image).thumbnail.empty(); });
  })) << "a thumbnail, made from the cache copy";
  ASSERT_TRUE(app->settle());
  const auto r = store.get("scan.png");
  ASSERT_EQ(r.status, 200);
  ASSERT_EQ(r.body, png);
  const auto entry = app->files().at("scan.png");
  EXPECT_EQ(entry.hash, r.etag_md5());
  EXPECT_EQ(entry.size, png.size());
  EXPECT_EQ(text_of(cached(entry.hash, "PNG")), r.body) << "the cache copy is the stored object";
}

TEST_F(UploadsE2e, ALocalFolderArrivesWithItsStructureAndMarkersButNothingBehindALink) {
  write_local(local + "/photos/2020/x y.jpg", "a photo");
  write_local(local + "/photos/notes #1.txt", "notes");
  fs::create_directories(local + "/photos/empty");
  write_local(dir + "-outside/secret.txt", "not for the account");
  fs::create_directory_symlink(dir + "-outside", local + "/photos/linked");

  // As the explorer's folder walk hands it over: the chosen folder's parent
  // as root, its files and its folders, parents first.
  app->on_model([this](model& m) {
    m.upload_folder(0, local, {"photos/2020/x y.jpg", "photos/notes #1.txt"},
                    {"photos", "photos/2020", "photos/empty"});
    return true;
  });
  const std::vector<std::string> uploaded = {"photos/2020/x y.jpg", "photos/notes #1.txt"};
  ASSERT_TRUE(spin_until([&] { return all_settled(uploaded, FileState::cached); }));
  ASSERT_TRUE(app->settle());

  auto names = store.names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"photos/", "photos/2020/", "photos/2020/x y.jpg", "photos/empty/",
                                             "photos/notes #1.txt", "seed.txt"}));
  EXPECT_EQ(store.get("photos/2020/x y.jpg").body, "a photo");
  EXPECT_NE(folder_id(*app, "photos/empty"), -1);
  const auto shown = root->folders_added();
  EXPECT_FALSE(shown.empty());
  EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](const std::string& n) { return n == "photos"; }));

  // A whole folder named as one path is walked by the OS layer, which does
  // not follow the link either.
  auto photos = std::make_shared<transfer_listener>();
  auto year = std::make_shared<transfer_listener>();
  app->on_model([&](model& m) {
    m.list_folder(folder_id_of(m, "photos"), photos, [](auto...) {});
    m.list_folder(folder_id_of(m, "photos/2020"), year, [](auto...) {});
    m.upload_folder(0, local, {"photos"}, {});
    return true;
  });
  ASSERT_TRUE(spin_until([&] { return photos->added().size() == 1 && year->added().size() == 1; }));
  ASSERT_TRUE(spin_until([&] { return all_settled(uploaded, FileState::cached); }));
  ASSERT_TRUE(app->settle());
  names = store.names();
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.find("secret") != std::string::npos; }),
            0);
  EXPECT_EQ(file_id(*app, "photos/linked/secret.txt"), -1);
}

TEST_F(UploadsE2e, AFailedReuploadKeepsTheFileAsItWas) {
  write_local(local + "/keep.txt", "the first version");
  upload(0, {"keep.txt"}, {local + "/keep.txt"});
  ASSERT_TRUE(spin_until([&] { return all_settled({"keep.txt"}, FileState::cached); }));
  ASSERT_TRUE(app->settle());
  const auto before = app->files().at("keep.txt");

  // The local file has gone by the time it is sent again.
  fs::remove(local + "/keep.txt");
  upload(0, {"keep.txt"}, {local + "/keep.txt"});
  ASSERT_TRUE(app->settle());
  const auto after = app->files().at("keep.txt");
  EXPECT_EQ(after.state, FileState::cached);
  EXPECT_EQ(after.hash, before.hash);
  EXPECT_EQ(after.size, before.size);
  EXPECT_EQ(store.get("keep.txt").body, "the first version");
  EXPECT_EQ(text_of(cached(before.hash, "TXT")), "the first version");

  // A new file that cannot be read becomes removed and is not listed.
  upload(0, {"never.txt"}, {local + "/never.txt"});
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(app->files().count("never.txt"), 0u);
  EXPECT_EQ(store.get("never.txt").status, 404);
}

// A file rewritten while it uploads: the store said 201, but what it holds
// is half old, half new, or all new though the file was read as it changed.
// The object is deleted again, the entry is not shown as uploaded and no
// cache copy is left, also when the file's times were put back after the
// write (as touch -r, cp -p and rsync -t --inplace do); checked in the store
// itself.
TEST_F(UploadsE2e, AFileRewrittenWhileItUploadsIsNotLeftInTheStoreNorShownAsUploaded) {
  const std::string path = local + "/big.bin";
  constexpr std::size_t size = std::size_t{64} << 20;
  for (const bool times_put_back : {false, true}) {
    SCOPED_TRACE(times_put_back ? "times put back" : "times as they fell");
    write_local(path, std::string(size, 'o'));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    bool rewritten = false;
    root->on_percent = [&](std::int32_t, std::int32_t percent) {
      if (rewritten || percent <= 0) return;
      // In place, the same size: only the bytes and the times change.
      {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(size - (std::size_t{4} << 20)));
        file << std::string(std::size_t{4} << 20, 'n');
      }
      if (times_put_back) {
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
      }
      rewritten = true;
    };
    upload(0, {"big.bin"}, {path});
    ASSERT_TRUE(spin_until([&] { return rewritten; }, std::chrono::seconds(60)));
    if (times_put_back) {
      struct stat after {};
      ASSERT_EQ(::stat(path.c_str(), &after), 0);
      ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
    ASSERT_TRUE(spin_until(
        [&] {
          const auto files = app->files();
          const auto found = files.find("big.bin");
          return found == files.end() || found->second.state != FileState::uploading;
        },
        std::chrono::seconds(120)));
    ASSERT_TRUE(app->settle());
    EXPECT_EQ(app->files().count("big.bin"), 0u) << "the entry is not kept as uploaded";
    ASSERT_TRUE(spin_until([&] { return store.get("big.bin").status == 404; }, std::chrono::seconds(30)))
        << "the torn object is gone";
    auto names = store.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "big.bin"), 0);
    EXPECT_FALSE(fs::exists(dir + "/cache/content") && !fs::is_empty(dir + "/cache/content"))
        << "no cache copy of a torn file";
    root->on_percent = nullptr;
  }

  // Left alone, the same file goes up whole, and its cache copy holds what
  // the store holds.
  upload(0, {"big.bin"}, {path});
  ASSERT_TRUE(spin_until([&] { return all_settled({"big.bin"}, FileState::cached); }, std::chrono::seconds(120)));
  ASSERT_TRUE(app->settle());
  const auto r = store.get("big.bin");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), size);
  EXPECT_EQ(r.body.substr(size - 1), "n");
  EXPECT_EQ(app->files().at("big.bin").hash, r.etag_md5());
  EXPECT_TRUE(text_of(cached(r.etag_md5(), "BIN")) == r.body) << "the cache copy is the stored object";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/cache/content"), fs::directory_iterator()), 1)
      << "nothing else is left in the cache";
}

// An editor saves a file anew by renaming a new one over it, which unlinks
// the old file and so moves its change time. Saved once the upload has read
// it whole (the store holds the object, its reply held back at a relay), the
// file was sent as it was: the upload counts, and its cache copy is the
// stored object.
TEST_F(UploadsE2e, TheCacheCopyIsTheStoredObjectEvenWhenTheFileIsSavedAnewOnceItWasRead) {
  const std::string store_port = user.storage_url.substr(user.storage_url.find("127.0.0.1:") + 10);
  rewriting_relay relay(std::stoi(store_port), 0, 0);
  app->on_model([&relay](model& m) {
    m.storage_session->storage_url = relay.through(m.storage_session->storage_url);
    return true;
  });
  const std::string path = local + "/saved.bin";
  constexpr std::size_t size = std::size_t{16} << 20;
  write_local(path, std::string(size, 'o'));
  relay.hold_verb("PUT", 1);
  upload(0, {"saved.bin"}, {path});
  ASSERT_TRUE(spin_until([&] { return relay.replies_waiting() == 1; }, std::chrono::seconds(120)))
      << "the store took the upload";
  write_local(path + ".new", std::string(size, 'n'));
  fs::rename(path + ".new", path);
  relay.hold_verb("", 0);
  ASSERT_TRUE(spin_until([&] { return all_settled({"saved.bin"}, FileState::cached); }, std::chrono::seconds(120)))
      << "the upload is whole and its copy is cached";
  ASSERT_TRUE(app->settle());
  const auto r = store.get("saved.bin");
  ASSERT_EQ(r.status, 200);
  ASSERT_TRUE(r.body == std::string(size, 'o')) << "the store holds the file as it was read";
  EXPECT_EQ(app->files().at("saved.bin").hash, r.etag_md5());
  EXPECT_TRUE(text_of(cached(r.etag_md5(), "BIN")) == r.body) << "the cache copy is the stored object";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/cache/content"), fs::directory_iterator()), 1);
}

// Named pipes and links are no files to upload: each upload fails cleanly,
// nothing is stored, and the model goes on answering (an open that waited
// for a pipe's writer would hold the model thread, and every command, for
// ever). A real file sent with them goes up as usual.
TEST_F(UploadsE2e, APipeOrALinkIsRefusedAndTheModelGoesOn) {
  fs::create_directories(local);
  const std::string pipe = local + "/pipe.txt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  write_local(local + "/real.txt", "a real file");
  write_local(dir + "-outside/target.txt", "behind a link");
  fs::create_symlink(dir + "-outside/target.txt", local + "/link.txt");
  upload(0, {"pipe.txt", "link.txt", "real.txt"}, {pipe, local + "/link.txt", local + "/real.txt"});
  const bool answered =
      spin_until([&] { return all_settled({"real.txt"}, FileState::cached); }, std::chrono::seconds(60));
  // Let an open stuck on the pipe go before anything can fail, so that the
  // test ends either way.
  const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) ::close(writer);
  ASSERT_TRUE(answered);
  ASSERT_TRUE(app->settle());
  const auto files = app->files();
  EXPECT_EQ(files.count("pipe.txt"), 0u);
  EXPECT_EQ(files.count("link.txt"), 0u);
  EXPECT_EQ(store.get("pipe.txt").status, 404);
  EXPECT_EQ(store.get("link.txt").status, 404);
  EXPECT_EQ(store.get("real.txt").body, "a real file");
}

}  // namespace
}  // namespace ov::test
