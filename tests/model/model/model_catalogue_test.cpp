/*
 * Drives the model's saving of its catalogue against an OS layer that records calls, and checks
 * when a protected write goes out and with which path and bytes. The save tests install an empty
 * index, change it and ask for a save inside on_model, then call settle so that finished writes
 * are recorded before they are counted. The last test works without a model and feeds good and
 * damaged bytes straight to the file parser.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/catalogue/catalogue_file.h"
#include "model_fixture.h"

namespace ov::test {
namespace {

using CatalogueSave = ModelTest;

// The index starts with no unsaved change, so a save straight after this writes nothing. The user
// name is set too because the file name is built from it.
void install_empty(model& m, const std::string& user) {
  m.user_name = user;
  m.install_catalogue(std::make_unique<content_index>());
}

// Adds to folder 0, the root. Tests that count files use a new name for each change, so the count
// tells how many changes a write carried.
void change(model& m, const char* name) { m.catalogue->add_or_revive_file(0, name, {0, 0}); }

TEST_F(CatalogueSave, WritesOnlyAChangedCatalogue) {
  on_model([](model& m) {
    m.save_catalogue();  // no catalogue
    install_empty(m, "a@b.c");
    m.save_catalogue();  // loaded, unchanged
  });
  settle();
  EXPECT_TRUE(os->calls("write_protected_file").empty());

  // The second save follows with no change between, so it must add no write. The payload is taken
  // in the same step, after both saves, to compare with the bytes written.
  std::vector<std::uint8_t> expected = on_model([](model& m) {
    change(m, "x.txt");
    m.save_catalogue();
    m.save_catalogue();
    return catalogue_payload(*m.catalogue);
  });
  settle();
  auto writes = os->calls("write_protected_file");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].args.at(0), "/data/a@b.c.bin");
  EXPECT_EQ(writes[0].bytes, expected);
  EXPECT_FALSE(on_model([](model& m) { return m.saving; }));
}

TEST_F(CatalogueSave, NeverTwoWritesInFlightAndAChangeMeanwhileIsWrittenAfter) {
  // With completions held, the first write stays in flight, so the saves for y.txt and z.txt both
  // find it unfinished.
  os->inner->hold_completions();
  on_model([](model& m) {
    install_empty(m, "a@b.c");
    change(m, "x.txt");
    m.save_catalogue();
    change(m, "y.txt");
    m.save_catalogue();
    change(m, "z.txt");
    m.save_catalogue();
  });
  EXPECT_EQ(os->calls("write_protected_file").size(), 1u);
  EXPECT_TRUE(on_model([](model& m) { return m.saving; }));

  // Nobody calls save_catalogue after this point, so the second write has to come from the model
  // itself once the first one completes.
  os->inner->release_completions();
  settle();
  auto writes = os->calls("write_protected_file");
  ASSERT_EQ(writes.size(), 2u) << "the changes made during the first write, together, once";
  auto last = parse_catalogue_payload(writes[1].bytes.data(), writes[1].bytes.size());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->file_count(), 3);
  EXPECT_FALSE(on_model([](model& m) { return m.saving; }));
}

// The completions of a delete of thousands of files each change the
// catalogue: a change after a quiet spell is written at once, but within the
// interval after a write has started the next one waits, and then takes
// every change made meanwhile, in one write.
TEST_F(CatalogueSave, ABurstOfChangesIsWrittenOnceTheIntervalHasPassed) {
  on_model([](model& m) {
    m.catalogue_save_interval_ms = 300;
    install_empty(m, "a@b.c");
    change(m, "first.txt");
    m.save_catalogue();
  });
  settle();
  ASSERT_EQ(os->calls("write_protected_file").size(), 1u) << "a change after a quiet spell goes at once";

  // Resetting the start time keeps a slow settle above from using up the 300 ms, which would let
  // the first burst change be written at once.
  on_model([](model& m) {
    // As if that write had only just started.
    m.last_save_start = std::chrono::steady_clock::now();
    for (int n = 0; n < 50; ++n) {
      change(m, ("burst-" + std::to_string(n) + ".txt").c_str());
      m.save_catalogue();
    }
  });
  EXPECT_EQ(os->calls("write_protected_file").size(), 1u) << "the burst waits";
  const auto delays = os->calls("post_delayed");
  // Fifty saves may schedule just one delayed write. Its delay is what is left of the interval,
  // hence 300 at most.
  ASSERT_EQ(delays.size(), 1u);
  EXPECT_LE(std::stoi(delays[0].args.at(0)), 300);

  // The delayed write runs on the real clock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (os->calls("write_protected_file").size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    settle();
  }
  // Settling once more gives a surplus third write the chance to show up before the count.
  settle();
  const auto writes = os->calls("write_protected_file");
  ASSERT_EQ(writes.size(), 2u) << "the whole burst in one write";
  auto last = parse_catalogue_payload(writes[1].bytes.data(), writes[1].bytes.size());
  ASSERT_TRUE(last);
  // first.txt plus the 50 burst files make 51.
  EXPECT_EQ(last->file_count(), 51);
}

TEST_F(CatalogueSave, AFailedWriteIsRepeatedOnlyAfterTheNextChange) {
  os_outcome failing;
  failing.ok = false;
  os->inner->set_outcome("write_protected_file", failing);
  on_model([](model& m) {
    install_empty(m, "a@b.c");
    change(m, "x.txt");
    m.save_catalogue();
  });
  settle();
  // Nothing has changed since the failed write, so this save must not repeat it; the change to
  // y.txt below is what brings the second write.
  on_model([](model& m) { m.save_catalogue(); });
  settle();
  EXPECT_EQ(os->calls("write_protected_file").size(), 1u);
  on_model([](model& m) {
    change(m, "y.txt");
    m.save_catalogue();
  });
  settle();
  EXPECT_EQ(os->calls("write_protected_file").size(), 2u);
}

TEST_F(CatalogueSave, AUserNameThatNamesAnotherFileGetsNoCatalogueFile) {
  // Each name holds a path separator or is a dot name. The catalogue does have a change to write,
  // so only the name can hold the write back.
  for (const char* user : {"../x", "a/b", "a\\b", "..", "."}) {
    on_model([user](model& m) {
      install_empty(m, user);
      change(m, "x.txt");
      m.save_catalogue();
    });
  }
  settle();
  EXPECT_TRUE(os->calls("write_protected_file").empty());
}

TEST(CatalogueFile, ADamagedFileLoadsAsTheRootOnly) {
  content_index full;
  full.add_or_revive_file(full.find_or_add_folder(0, "photos"), "a.jpg", {1, 2});
  auto good = catalogue_payload(full);
  auto truncated = good;
  truncated.resize(good.size() - 1);
  const std::vector<std::vector<std::uint8_t>> inputs = {{}, truncated, {4, 0, 0, 0, 0, 0, 0, 0}};
  for (const auto& bytes : inputs) {
    // Damage gives an index and not null. The root counts as a folder, so a count of 1 means
    // nothing was taken from the bytes.
    auto loaded = model::parse_catalogue_file(bytes);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->folder_count(), 1);
    EXPECT_EQ(loaded->file_count(), 0);
  }
  // The intact bytes load their file, which shows that the damage alone emptied the others.
  auto loaded = model::parse_catalogue_file(good);
  EXPECT_EQ(loaded->file_count(), 1);
}

}  // namespace
}  // namespace ov::test
