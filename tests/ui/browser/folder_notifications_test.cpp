/*
 * Feeds change notifications straight into a folder viewmodel and checks that its columns, its
 * selection and the attached view stay in agreement. Each case names the call to make, the view
 * calls it must cause and the rows that must remain. The table runs twice: once with a view
 * attached, and once without, where the columns alone must change. Rows are compared as one line
 * of text, read back by attaching a fresh view.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/ui/recording_folder_view.h"
#include "support/ui/screen_fixture.h"
#include "ui/browser/folder_subviewmodel.h"

namespace ov::test {
namespace {

using strings = std::vector<std::string>;

// The columns as rows built from them: "name:id" for folders and
// "name:id:state:text:thumbnail bytes" for files, "*" for a selected row.
std::string rows_text(const std::vector<folder_row>& folders, const std::vector<file_row>& files,
                      folder_subviewmodel* vm) {
  // A folder A with id 10 gives "A:10 ", then comes the bar, and a selected cached file c.txt with
  // id 3, 5 bytes and no thumbnail gives " c.txt:3:4:5:0*". The star is the last sign of a row.
  std::string text;
  for (const auto& f : folders) text += f.name + ":" + std::to_string(f.id) + (f.selected ? "*" : "") + " ";
  text += "|";
  for (std::size_t p = 0; p < files.size(); ++p) {
    const auto& f = files[p];
    text +=
        " " + f.name + ":" + std::to_string(f.id) + ":" + std::to_string(static_cast<int>(f.state)) + ":" + f.detail;
    // The thumbnail size is asked of the viewmodel by position. Passing null leaves that field
    // out, for rows taken from a view alone.
    if (vm) text += ":" + std::to_string(vm->thumbnail(static_cast<std::int32_t>(p)).size());
    if (f.selected) text += "*";
  }
  return text;
}

// Folders A (10) and B (11, selected); files b.txt (2, remote, 1234 bytes)
// and c.txt (3, cached, 5 bytes, selected).
struct notification_case {
  const char* name;
  std::function<void(folder_subviewmodel&)> call;
  strings view_calls;
  std::string columns;
};

// GoogleTest finds this by its name and prints the case's name in a failure instead of the raw
// bytes of the struct.
void PrintTo(const notification_case& c, std::ostream* out) { *out << c.name; }

DirectoriesDetail folders_of(std::vector<std::int32_t> ids) {
  DirectoriesDetail d;
  d.folder_ids = ids;
  // The columns must be equally long. The name ids can all be 0 here because the names are passed
  // to on_listing as lists of their own.
  d.name_ids.assign(ids.size(), 0);
  return d;
}

FilesDetail files_of(std::vector<std::int32_t> ids, std::vector<std::uint64_t> sizes, std::vector<FileState> states) {
  FilesDetail d;
  d.file_ids = ids;
  d.name_ids.assign(ids.size(), 0);
  d.sizes = sizes;
  d.percents.assign(ids.size(), 0);
  d.states = states;
  d.thumbnails.assign(ids.size(), {});
  return d;
}

constexpr FileState remote = FileState::remote;
constexpr FileState cached = FileState::cached;
// The state is printed as its number, so remote reads 0 and cached 4 in the expected rows;
// likewise uploading reads 2 and deleting 5.
const std::string listed_rows = "A:10 B:11* | b.txt:2:0:1.2 KB:0 c.txt:3:4:5:0*";

// Several cases copy listed_rows while this array is initialised, so it must stay below that
// string: objects in one file are initialised in the order they are defined.
const notification_case cases[] = {
    {"a listing keeps the selection on its ids while rows shift",
     [](folder_subviewmodel& vm) {
       // Folder 10 gives way to 9, and a.txt pushes c.txt from position 1 to 2. The star must
       // follow id 3, not stay at position 1, where b.txt now is.
       vm.on_listing(folders_of({9, 11}), files_of({1, 2, 3}, {1, 1234, 5}, {remote, remote, cached}), {"0", "B"},
                     {"a.txt", "b.txt", "c.txt"});
     },
     {"set_contents 2 3"},
     "0:9 B:11* | a.txt:1:0:1:0 b.txt:2:0:1.2 KB:0 c.txt:3:4:5:0*"},
    {"a listing that only grows keeps the selected positions",
     [](folder_subviewmodel& vm) {
       // d.txt is added at the end, so nothing already listed moves and both stars stay where they
       // were.
       vm.on_listing(folders_of({10, 11}), files_of({2, 3, 4}, {1234, 5, 6}, {remote, cached, remote}), {"A", "B"},
                     {"b.txt", "c.txt", "d.txt"});
     },
     {"set_contents 2 3"},
     "A:10 B:11* | b.txt:2:0:1.2 KB:0 c.txt:3:4:5:0* d.txt:4:0:6:0"},
    {"states of listed ids only",
     [](folder_subviewmodel& vm) {
       // Id 99 is not listed and is passed over together with its state. Id 2 is at position 0 and
       // takes the second state, which the view is told as "0:5".
       vm.on_file_states({99, 2}, {cached, FileState::deleting});
     },
     {"update_file_states 0:5"},
     "A:10 B:11* | b.txt:2:5:1.2 KB:0 c.txt:3:4:5:0*"},
    {"states of no listed id still reach the view",
     [](folder_subviewmodel& vm) { vm.on_file_states({99}, {cached}); },
     {"update_file_states"},
     listed_rows},
    {"an update keeps the name",
     [](folder_subviewmodel& vm) {
       // The new size 2000000 reads "2 MB" and the two thumbnail bytes show as the final 2. The
       // name id 7 comes without a text, and the row goes on showing b.txt.
       vm.on_file_updated(2, 7, 2000000, 0, cached, {1, 2});
     },
     {"replace_file 0 b.txt 2 MB"},
     "A:10 B:11* | b.txt:2:4:2 MB:2 c.txt:3:4:5:0*"},
    {"progress reads as a percent, 0 too, and the next update gives the size back",
     [](folder_subviewmodel& vm) {
       // A progress of 0 is shown as "0 %", whereas a percent of 0 in on_file_updated means no
       // transfer to show, so the text returns to 1.2 KB.
       vm.on_progress(2, 0);
       vm.on_progress(2, 37);
       vm.on_file_updated(2, 0, 1234, 0, remote, {});
     },
     {"set_file_text 0 0 %", "set_file_text 0 37 %", "replace_file 0 b.txt 1.2 KB"},
     listed_rows},
    {"a removed file takes its selection along",
     [](folder_subviewmodel& vm) { vm.on_file_removed(3); },
     {"remove_file 1"},
     "A:10 B:11* | b.txt:2:0:1.2 KB:0"},
    {"a removed folder",
     [](folder_subviewmodel& vm) { vm.on_folder_removed(10); },
     {"remove_folder 0"},
     "B:11* | b.txt:2:0:1.2 KB:0 c.txt:3:4:5:0*"},
    {"a renamed file",
     [](folder_subviewmodel& vm) { vm.on_file_renamed(3, 8, "e.txt"); },
     {"replace_file 1 e.txt 5"},
     "A:10 B:11* | b.txt:2:0:1.2 KB:0 e.txt:3:4:5:0*"},
    {"a renamed folder",
     [](folder_subviewmodel& vm) { vm.on_folder_renamed(11, 8, "C"); },
     {"replace_folder 1 C"},
     "A:10 C:11* | b.txt:2:0:1.2 KB:0 c.txt:3:4:5:0*"},
    {"an added file goes first",
     [](folder_subviewmodel& vm) { vm.on_file_added(5, 0, 10, 0, FileState::uploading, "z.txt", -1); },
     {"insert_file 0 z.txt"},
     "A:10 B:11* | z.txt:5:2:10:0 b.txt:2:0:1.2 KB:0 c.txt:3:4:5:0*"},
    {"an added file goes above its before-file",
     [](folder_subviewmodel& vm) { vm.on_file_added(5, 0, 5, 0, cached, "d.txt", 3); },
     {"insert_file 1 d.txt"},
     "A:10 B:11* | b.txt:2:0:1.2 KB:0 d.txt:5:4:5:0 c.txt:3:4:5:0*"},
    {"an added file whose before-file is not listed goes first",
     [](folder_subviewmodel& vm) { vm.on_file_added(5, 0, 5, 0, cached, "d.txt", 99); },
     {"insert_file 0 d.txt"},
     "A:10 B:11* | d.txt:5:4:5:0 b.txt:2:0:1.2 KB:0 c.txt:3:4:5:0*"},
    {"a file added twice is added once",
     [](folder_subviewmodel& vm) { vm.on_file_added(2, 0, 9, 0, cached, "x.txt", -1); },
     {},
     listed_rows},
    {"an added folder goes first or above its before-folder",
     [](folder_subviewmodel& vm) {
       // C goes to position 0 and moves A to 1 and B to 2. D is asked for above id 11, which is B,
       // and so lands at 2. Folder 11 is already listed, so the third call adds nothing.
       vm.on_folder_added(12, 0, "C", -1);
       vm.on_folder_added(13, 0, "D", 11);
       vm.on_folder_added(11, 0, "B", -1);
     },
     {"insert_folder 0 C", "insert_folder 2 D"},
     "C:12 A:10 D:13 B:11* | b.txt:2:0:1.2 KB:0 c.txt:3:4:5:0*"},
    {"ids the folder does not list change nothing",
     [](folder_subviewmodel& vm) {
       // Each notification about a single row is tried with an id that is not listed; none may
       // reach the view or alter a row.
       vm.on_file_updated(99, 0, 1, 0, cached, {});
       vm.on_progress(99, 5);
       vm.on_file_removed(99);
       vm.on_folder_removed(99);
       vm.on_file_renamed(99, 0, "x");
       vm.on_folder_renamed(99, 0, "x");
     },
     {},
     listed_rows},
};

class Notifications : public ScreenTest, public ::testing::WithParamInterface<notification_case> {
 protected:
  std::shared_ptr<folder_subviewmodel> listed(bool with_view) {
    auto vm = std::make_shared<folder_subviewmodel>(ui, 0, subject.get(), &diagnostic, 4);
    if (with_view) vm->set_view(view);
    vm->on_listing(folders_of({10, 11}), files_of({2, 3}, {1234, 5}, {remote, cached}), {"A", "B"}, {"b.txt", "c.txt"});
    // B and c.txt are selected, one row of each kind, so every case also shows what becomes of a
    // selection.
    vm->set_selection(true, {11}, {3});
    // Forgets the calls made by the setup, so that a case is compared with its own calls alone.
    view->calls.clear();
    return vm;
  }

  // The columns read back through a fresh view.
  std::string columns(folder_subviewmodel& vm) {
    // Setting a view makes the viewmodel hand over its present rows. The reader stays attached
    // afterwards, so a test that goes on with its own view must set that again.
    auto reader = std::make_shared<recording_folder_view>();
    vm.set_view(reader);
    return rows_text(reader->folders, reader->files, &vm);
  }

  std::shared_ptr<recording_folder_view> view = std::make_shared<recording_folder_view>();
};

TEST_P(Notifications, KeepColumnsSelectionAndViewInStep) {
  auto vm = listed(true);
  ASSERT_EQ(columns(*vm), listed_rows);
  // columns() left its reader attached. The recording view is put back and its calls cleared
  // before the notification is sent.
  vm->set_view(view);
  view->calls.clear();

  GetParam().call(*vm);
  EXPECT_EQ(view->calls, GetParam().view_calls);
  // Taken before another view is attached. Thumbnail sizes are left out, since this text must rest
  // on what the view was told.
  const std::string kept = rows_text(view->folders, view->files, nullptr);
  auto reader = std::make_shared<recording_folder_view>();
  vm->set_view(reader);
  // The view, kept up by the calls alone, shows what the columns hold.
  EXPECT_EQ(kept, rows_text(reader->folders, reader->files, nullptr));
  const std::string after = rows_text(reader->folders, reader->files, vm.get());
  EXPECT_EQ(after, GetParam().columns);
  std::int32_t selected = 0;
  // Counts the selected rows by their stars, as none of the names in the table holds one. The
  // viewmodel's own counters must give the same sum.
  for (char c : after) selected += c == '*';
  EXPECT_EQ(vm->selected_file_count() + vm->selected_folder_count(), selected);
}

TEST_P(Notifications, WithoutAViewChangeTheColumnsAlone) {
  auto vm = listed(false);
  GetParam().call(*vm);
  // The view attached here is the first this viewmodel gets, so its rows can come from nowhere but
  // the columns.
  EXPECT_EQ(columns(*vm), GetParam().columns);
  EXPECT_TRUE(view->calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Calls, Notifications, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<notification_case>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             // Test names allow only letters, digits and underscores, so "a
                             // removed file" becomes "a_removed_file". The cast matters because
                             // isalnum is undefined for negative char values.
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace ov::test
