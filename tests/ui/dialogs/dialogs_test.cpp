/*
 * Drives the create folder, rename file and rename folder dialogs through their common form
 * interface. A test puts a value into a recording form, sends the viewmodel an action id and calls
 * settle() so that the model can answer, then compares the form's calls and errors with the
 * requests that went out. The late answer cases depend on that order: between the action and
 * settle() the answer is still pending, and the dialog can be released or cancelled.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ui/browser_fixture.h"
#include "ui/dialogs/create_folder_viewmodel.h"
#include "ui/dialogs/rename_file_subviewmodel.h"
#include "ui/dialogs/rename_folder_viewmodel.h"

namespace ov::test {
namespace {

using strings = std::vector<std::string>;

// Each element as "id:kind:text:min width".
strings elements_of(FormViewmodel& vm) {
  strings out;
  for (const auto& e : vm.make_form()) {
    out.push_back(std::to_string(e.id) + ":" + std::to_string(e.kind) + ":" + e.text + ":" +
                  std::to_string(e.min_width));
  }
  return out;
}

// The root holds report.pdf, other.txt, the folder docs with d.txt, the
// empty folder empty and the folder music with m.mp3.
class Dialogs : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    sign_in_with({{"report.pdf", 10},
                  {"other.txt", 10},
                  {"docs/", 0},
                  {"docs/d.txt", 10},
                  {"empty/", 0},
                  {"music/", 0},
                  {"music/m.mp3", 10}});
  }

  std::shared_ptr<FormViewmodel> create_dialog(std::int32_t parent = 0) {
    return std::make_shared<create_folder_viewmodel>(ui, 0, subject.get(), parent);
  }
  std::shared_ptr<FormViewmodel> file_dialog(const std::string& name = "report.pdf") {
    return std::make_shared<rename_file_subviewmodel>(ui, 0, subject.get(), file_id(name), name);
  }
  std::shared_ptr<FormViewmodel> folder_dialog(const std::string& name = "docs") {
    return std::make_shared<rename_folder_viewmodel>(ui, 0, subject.get(), folder_id(name), name);
  }

  // Types the name into the field and clicks the button, then lets the
  // model answer.
  void submit(FormViewmodel& vm, shown_screen& shown, std::int32_t field, const std::string& name,
              std::int32_t button) {
    // The ids differ by dialog: create has its field at 1 and its button at 3, while both rename
    // dialogs have the field at 3 and the button at 1. Swapped arguments would report typing
    // instead of a click.
    shown.form->values[field] = name;
    vm.on_action(button);
    settle();
  }
};

TEST_F(Dialogs, TheFormsAndTitles) {
  auto create = create_dialog();
  EXPECT_EQ(elements_of(*create), (strings{"-1:1:Enter the name of the folder you want to create:-500",
                                           "1:0:Folder Name:-400", "3:8:Create:-300", "2:8:Cancel:-300"}));
  EXPECT_EQ(show_screen(*create).host->titles, (strings{"Create Folder"}));

  auto file = file_dialog();
  EXPECT_EQ(elements_of(*file), (strings{"-1:1:Change the name of the file and tap the Rename button. Changing the "
                                         "file extension may prevent previewing the file.:-500",
                                         "3:0:File Name:-400", "1:8:Rename:-300", "2:8:Cancel:-300"}));
  auto shown = show_screen(*file);
  EXPECT_EQ(shown.host->titles, (strings{"Rename File"}));
  // The current name is filled in when the screen is shown, and that is the only call the form may
  // get before the user acts.
  EXPECT_EQ(shown.form->calls, (strings{"set_value 3 report.pdf"}));

  auto folder = folder_dialog();
  EXPECT_EQ(elements_of(*folder)[0],
            "-1:1:Change the name of the folder and tap the Rename button. Renaming a folder may take some time as "
            "all the files in the folder need to be moved to the new folder.:-500");
  EXPECT_EQ(elements_of(*folder)[1], "3:0:Folder Name:-400");
  shown = show_screen(*folder);
  EXPECT_EQ(shown.host->titles, (strings{"Rename Folder"}));
  EXPECT_EQ(shown.form->get_value(3), "docs");

  // Action 1 is the Rename button in two of these dialogs and the name field in the third. With
  // null passed for both onload arguments, the action must neither crash nor lead to a request.
  for (auto* vm : {create.get(), file.get(), folder.get()}) {
    vm->onload(nullptr, nullptr);
    vm->on_action(1);
    EXPECT_FALSE(vm->is_progress_screen());
    EXPECT_FALSE(vm->is_top_level());
  }
  settle();
  EXPECT_TRUE(requests().empty());
}

struct create_case {
  const char* name;
  bool closed;
  const char* field_error;
  const char* form_error;
  strings sent;
};

// A refused name puts its error on field 1, leaves the form open and sends nothing. An accepted
// one closes the form after a single PUT, with the name percent-encoded and a slash at its end.
TEST_F(Dialogs, CreateShowsTheModelsAnswer) {
  // The check for a letter or digit comes before the check for a valid name: ".." fails the first,
  // while "a/b" passes it and fails the second.
  const create_case cases[] = {
      {"new", true, "", "", {"PUT new/"}},
      {"a b", true, "", "", {"PUT a%20b/"}},
      {"!!!", false, "Enter a name containing an alphanumeric character", "", {}},
      {" ", false, "Enter a name containing an alphanumeric character", "", {}},
      // Letters enough, but a name no folder may have.
      {"a/b", false, "Enter a valid name", "", {}},
      {"..", false, "Enter a name containing an alphanumeric character", "", {}},
      {"x\ty", false, "Enter a valid name", "", {}},
  };
  for (const create_case& c : cases) {
    // Drops the requests of the sign-in and of earlier rows, so that the comparison below sees
    // this row's alone.
    os->inner->clear_calls();
    auto vm = create_dialog();
    auto shown = show_screen(*vm);
    submit(*vm, shown, 1, c.name, 3);
    EXPECT_EQ(shown.form->closed, c.closed) << c.name;
    EXPECT_EQ(shown.form->errors[1], c.field_error) << c.name;
    EXPECT_EQ(shown.form->form_error, c.form_error) << c.name;
    EXPECT_EQ(requests(), c.sent) << c.name;
  }
}

TEST_F(Dialogs, CreateFailureIsShownOnTheFormLineAndClearedByTheNextClickAndTyping) {
  // The name is fine here, but with 9999 as the parent the model answers with a failure, which
  // belongs to the form as a whole and not to the name field.
  auto vm = create_dialog(9999);
  auto shown = show_screen(*vm);
  submit(*vm, shown, 1, "new", 3);
  EXPECT_EQ(shown.form->form_error, "Failed to create folder");
  EXPECT_FALSE(shown.form->closed);

  shown.form->clear_calls();
  submit(*vm, shown, 1, "new", 3);
  // An error set on the button's id, 3, is what the form shows as its form error. The empty text
  // comes first, so the old failure is gone while the new answer is pending.
  EXPECT_EQ(shown.form->calls, (strings{"set_error 3 ", "set_error 3 Failed to create folder"}));

  vm = create_dialog();
  shown = show_screen(*vm);
  submit(*vm, shown, 1, "!!!", 3);
  // Action 1 is the name field itself, so this stands for typing after the refusal, and it clears
  // the field's error without another click.
  vm->on_action(1);
  EXPECT_EQ(shown.form->errors[1], "");
}

struct rename_case {
  const char* dialog;
  const char* from;
  const char* to;
  bool closed;
  const char* form_error;
  bool sent;
};

TEST_F(Dialogs, RenameChecksTheNameAndShowsTheModelsAnswer) {
  // An unchanged name closes the dialog without a request, but a change of case alone, as in
  // "Report.pdf", is a real rename. The rows share one model, so a rename that succeeds stays in
  // force for later rows and for the id checks after the loop.
  const rename_case cases[] = {
      {"file", "report.pdf", "report.pdf", true, "", false},
      {"file", "report.pdf", "Report.pdf", true, "", true},
      {"file", "report.pdf", "other.txt", false, "File exists", false},
      {"file", "report.pdf", "!!!", false, "Enter a valid name", false},
      {"file", "report.pdf", "a/b", false, "Enter a valid name", false},
      {"file", "report.pdf", "..", false, "Enter a valid name", false},
      {"file", "report.pdf", "tab\there", false, "Enter a valid name", false},
      {"folder", "docs", "docs", true, "", false},
      {"folder", "docs", "papers", true, "", true},
      {"folder", "docs", "music", false, "Failed to rename folder", false},
      {"folder", "empty", "void", false, "No eligible files found to rename", false},
      {"folder", "docs", "!!!", false, "Enter a valid name", false},
      {"folder", "docs", "a/b", false, "Enter a valid name", false},
  };
  for (const rename_case& c : cases) {
    const std::string what = std::string(c.dialog) + " " + c.from + " -> " + c.to;
    os->inner->clear_calls();
    auto vm = std::string(c.dialog) == "file" ? file_dialog(c.from) : folder_dialog(c.from);
    auto shown = show_screen(*vm);
    submit(*vm, shown, 3, c.to, 1);
    EXPECT_EQ(shown.form->closed, c.closed) << what;
    EXPECT_EQ(shown.form->form_error, c.form_error) << what;
    // Only whether something was sent is compared, not which requests a rename is made of.
    EXPECT_EQ(!requests().empty(), c.sent) << what;
  }
  EXPECT_GE(file_id("Report.pdf"), 0);
  EXPECT_GE(folder_id("papers"), 0);
}

TEST_F(Dialogs, ARenameTheServerRefusesIsShownAndTheOldNameStays) {
  // Set after the sign-in of SetUp, so the storage refuses only what the dialogs send from here
  // on.
  os->route(storage_url, reply(400));
  auto vm = file_dialog();
  auto shown = show_screen(*vm);
  submit(*vm, shown, 3, "refused.pdf", 1);
  EXPECT_FALSE(shown.form->closed);
  EXPECT_EQ(shown.form->form_error, "Failed to rename file");
  EXPECT_GE(file_id("report.pdf"), 0);
  EXPECT_EQ(state_of(file_id("report.pdf")), FileState::remote);
  // The model may or may not keep an entry for the refused name. If it does, the entry must be
  // marked removed, or the file would show up under two names.
  const std::int32_t refused = file_id("refused.pdf");
  if (refused >= 0) EXPECT_EQ(state_of(refused), FileState::removed);

  vm = folder_dialog();
  shown = show_screen(*vm);
  submit(*vm, shown, 3, "papers", 1);
  EXPECT_FALSE(shown.form->closed);
  EXPECT_EQ(shown.form->form_error, "Failed to rename folder");
  // The file inside must still be there under its old path, as a refused folder rename may not
  // lose what the folder holds.
  EXPECT_EQ(state_of(file_id("docs/d.txt")), FileState::remote);
}

TEST_F(Dialogs, RenameClearsTheFormLineBeforeEachClickAndCancelClosesWithoutPosting) {
  auto vm = file_dialog();
  auto shown = show_screen(*vm);
  submit(*vm, shown, 3, "other.txt", 1);
  shown.form->clear_calls();
  submit(*vm, shown, 3, "other.txt", 1);
  // The second click gives the same error as the first, so only the empty text before it shows
  // that the line was cleared in between.
  EXPECT_EQ(shown.form->calls, (strings{"set_error 1 ", "set_error 1 File exists"}));

  os->inner->clear_calls();
  shown.form->values[3] = "new.pdf";
  // Action 3 reports typing in the field and action 2 is Cancel. The new name was never submitted,
  // so closing must not send it.
  vm->on_action(3);
  vm->on_action(2);
  settle();
  EXPECT_TRUE(shown.form->closed);
  EXPECT_TRUE(requests().empty());
}

TEST_F(Dialogs, ALateAnswerChangesNothing) {
  // Released before the answer came.
  for (const char* dialog : {"create", "file", "folder"}) {
    const bool create = std::string(dialog) == "create";
    auto vm = create ? create_dialog() : std::string(dialog) == "file" ? file_dialog() : folder_dialog();
    auto shown = show_screen(*vm);
    shown.form->values[create ? 1 : 3] = "fresh";
    vm->on_action(create ? 3 : 1);
    // The click has already made its own calls on the form, so they are dropped here and whatever
    // is recorded later could only come from the late answer.
    shown.form->clear_calls();
    // Releasing the viewmodel before settle() leaves the answer without a dialog. The form
    // outlives it in shown, so it can still be examined.
    vm.reset();
    settle();
    EXPECT_TRUE(shown.form->calls.empty()) << dialog;
  }

  // Cancelled while the answer was under way.
  auto vm = file_dialog("other.txt");
  auto shown = show_screen(*vm);
  // This first round runs to its end and is refused, as report.pdf is taken. The second click
  // below asks for the same name, so its answer would be an error too.
  submit(*vm, shown, 3, "report.pdf", 1);
  shown.form->clear_calls();
  shown.form->values[3] = "report.pdf";
  vm->on_action(1);
  vm->on_action(2);
  settle();
  // Each action first clears the line of its own id, 1 for Rename and 2 for Cancel, and then the
  // form closes. An answer that got through would add an error after "close".
  EXPECT_EQ(shown.form->calls, (strings{"set_error 1 ", "set_error 2 ", "close"}));
}

}  // namespace
}  // namespace ov::test
