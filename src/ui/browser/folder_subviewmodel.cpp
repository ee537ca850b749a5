/*
 * Keeps one folder's rows as parallel columns with a selection bit per row, and turns clicks and
 * menu actions on them into model work. A listing asked of the model comes back through the UI
 * poster, replaces the columns and goes to the view whole; single changes from the model edit the
 * same columns in place. The view knows rows by position and the model by id, so order tables
 * translate between them and must be cleared whenever the ids change. The view, the form host and
 * the rows may arrive in differing order, so early news is kept and shown later.
 */
#include "ui/browser/folder_subviewmodel.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "model/model/model.h"
#include "model/os/results.h"
#include "ui/browser/failure_message.h"
#include "ui/browser/file_opening.h"
#include "ui/browser/message_line.h"
#include "ui/browser/preview_viewmodel.h"
#include "ui/browser/save_message.h"
#include "ui/browser/size_text.h"
#include "ui/browser/ui_bound_work.h"
#include "ui/dialogs/create_folder_viewmodel.h"
#include "ui/dialogs/rename_file_subviewmodel.h"
#include "ui/dialogs/rename_folder_viewmodel.h"

namespace ov {

namespace {

constexpr const char* source_file = "src/ui/browser/folder_subviewmodel";
constexpr std::int32_t kind_folder = 0;
constexpr std::int32_t kind_file = 1;

// The form host's elements that follow the selection count.
constexpr std::int32_t element_none_selected = 3;
constexpr std::int32_t element_one_selected = 4;

template <class Values>
bool inside(const Values& values, std::int32_t position) {
  return position >= 0 && static_cast<std::size_t>(position) < values.size();
}

std::int32_t count_set(const std::vector<bool>& bits) {
  return static_cast<std::int32_t>(std::count(bits.begin(), bits.end(), true));
}

// Gives bits.size() when no bit is set, so callers make sure of a set bit first, as
// rename_selected does with its counts.
std::int32_t first_set(const std::vector<bool>& bits) {
  return static_cast<std::int32_t>(std::find(bits.begin(), bits.end(), true) - bits.begin());
}

// The new rows' bits: a row is selected when its id was.
std::vector<bool> carried_selection(const std::vector<std::int32_t>& old_ids, const std::vector<bool>& old_bits,
                                    const std::vector<std::int32_t>& new_ids) {
  // Ids are carried, not positions, since a row may have moved: old ids 5, 7, 9 with 7 selected
  // and new ids 9, 7 give the bits false, true. Ids that were not there before start unselected.
  std::vector<std::int32_t> selected;
  for (std::size_t p = 0; p < old_ids.size() && p < old_bits.size(); ++p) {
    if (old_bits[p]) selected.push_back(old_ids[p]);
  }
  std::sort(selected.begin(), selected.end());
  std::vector<bool> bits(new_ids.size(), false);
  for (std::size_t p = 0; p < new_ids.size(); ++p) {
    bits[p] = std::binary_search(selected.begin(), selected.end(), new_ids[p]);
  }
  return bits;
}

// Builds (id, position) pairs sorted by id, on the first search after a change. Only the sizes are
// compared, so whoever changes the ids has to clear the table: one row removed and another added
// would otherwise leave the count equal and the old positions in use.
void refresh_order(std::vector<std::pair<std::int32_t, std::int32_t>>& order, const std::vector<std::int32_t>& ids) {
  if (order.size() == ids.size()) return;
  order.clear();
  order.reserve(ids.size());
  for (std::size_t p = 0; p < ids.size(); ++p) order.emplace_back(ids[p], static_cast<std::int32_t>(p));
  std::sort(order.begin(), order.end());
}

// The smallest position value makes the search land on the first pair with the id: in (3, 1), (5,
// 0), (8, 2), looking for 5 finds position 0, and looking for 6 stops at (8, 2) and gives -1. An
// id listed twice gives its lowest position.
std::int32_t find_in(const std::vector<std::pair<std::int32_t, std::int32_t>>& order, std::int32_t id) {
  auto found =
      std::lower_bound(order.begin(), order.end(), std::make_pair(id, std::numeric_limits<std::int32_t>::min()));
  return found != order.end() && found->first == id ? found->second : -1;
}

// The selected positions' ids, clearing their bits.
std::vector<std::int32_t> take_selected(std::vector<bool>& bits, const std::vector<std::int32_t>& ids) {
  // ids has to be at least as long as bits. Bits 0, 1, 1 over ids 5, 7, 9 give 7 and 9 and leave
  // all three bits unset.
  std::vector<std::int32_t> taken;
  for (std::size_t p = 0; p < bits.size(); ++p) {
    if (!bits[p]) continue;
    taken.push_back(ids[p]);
    bits[p] = false;
  }
  return taken;
}

}  // namespace

folder_subviewmodel::folder_subviewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* model,
                                         Diagnostic* diagnostic, std::int32_t folder_id)
    : ui_(std::move(ui)), ui_variant_(ui_variant), model_(model), diagnostic_(diagnostic), folder_id_(folder_id) {}

// The folder has to be held by a shared_ptr already, as shared_from_this throws otherwise. The
// callback holds it only weakly, so a request does not by itself keep a closed folder alive; reply
// runs once the rows are in, or is dropped when the folder is gone.
void folder_subviewmodel::request_listing(std::function<void()> reply) {
  auto pending = std::make_shared<ui_bound_work>(ui_, std::move(reply));
  std::weak_ptr<folder_subviewmodel> weak = weak_from_this();
  std::weak_ptr<directory_notification> listener = std::static_pointer_cast<directory_notification>(shared_from_this());
  model_->open_folder(
      folder_id_, listener,
      [weak, ui = ui_, pending](std::string listed_title, DirectoriesDetail folders, FilesDetail files,
                                std::vector<std::string> folder_names, std::vector<std::string> file_names) {
        // Handed over whole, so a large folder's columns are not copied again.
        ui->post(std::make_shared<lambda_void_result>([weak, pending, listed_title = std::move(listed_title),
                                                       folders = std::move(folders), files = std::move(files),
                                                       folder_names = std::move(folder_names),
                                                       file_names = std::move(file_names)]() mutable {
          auto self = weak.lock();
          if (!self) {
            pending->drop();
            return;
          }
          self->apply_listing(std::move(listed_title), std::move(folders), std::move(files), std::move(folder_names),
                              std::move(file_names));
          // self keeps the folder alive through the reply, which may have been its last other
          // owner.
          pending->run();
        }));
      });
}

// Pushes first and lists after, so the folder is on the view before its rows arrive. Without a
// view nothing is asked for and reply is let go without being run, which also frees a child held
// by the reply.
void folder_subviewmodel::open_in_view(std::shared_ptr<FolderView> view, std::function<void()> reply) {
  if (!view) return;
  view->push_folder(as_folder_viewmodel(), as_form_viewmodel());
  request_listing(std::move(reply));
}

void folder_subviewmodel::apply_listing(std::string listed_title, DirectoriesDetail folders, FilesDetail files,
                                        std::vector<std::string> folder_names, std::vector<std::string> file_names) {
  title = listed_title.empty() ? "Directory" : std::move(listed_title);
  // The stored title, not the raw one: the root lists no name, and its
  // window reads the same whether the host came before the rows or after.
  if (form_view_) form_view_->set_title(title);
  replace_columns(std::move(folders), std::move(files), std::move(folder_names), std::move(file_names));
  rebuild_rows();
  // Folder 0 is the root. Its having no rows may only mean that the sign-in's listing is still
  // under way, so that is watched in this case alone; a failure is watched with rows too, since a
  // saved view can stand in for a failed listing.
  if (folder_id_ == 0 && folders_.folder_ids.empty() && files_.file_ids.empty()) watch_sign_in_listing();
  if (folder_id_ == 0) watch_sign_in_listing_failure();
}

// The flag is set before posting, so later listings of the root do not register a second watcher.
// Registration runs as model work, and the watcher posts its news back to the UI; the folder is
// looked up only there, and news for a closed folder is dropped.
void folder_subviewmodel::watch_sign_in_listing_failure() {
  if (failure_watched_) return;
  failure_watched_ = true;
  std::weak_ptr<folder_subviewmodel> weak = weak_from_this();
  model_->post([weak, ui = ui_](model& m) {
    m.watch_sign_in_listing_failure([weak, ui](const listing_failure& failure) {
      model::post_to_ui(ui, [weak, failure] {
        const auto self = weak.lock();
        if (!self) return;
        // Kept as members because the view and the form may not be there yet; set_view and onload
        // show them later.
        self->listing_failure_ = listing_failure_message(failure);
        self->nothing_shown_ = !failure.saved_view;
        self->show_listing_failure();
      });
    });
  });
}

// Runs when the failure arrives and again when a form host loads, so either may come first. The
// view's row may be set repeatedly, the message only once.
void folder_subviewmodel::show_listing_failure() {
  if (listing_failure_.empty()) return;
  if (view_ && nothing_shown_) view_->show_listing_failed(listing_failed_row);
  // Once: a later action's message is not put back by a later host.
  if (form_ && !failure_told_) {
    failure_told_ = true;
    form_->show_message(listing_failure_);
  }
}

// Registered like the failure watch; the last answer is kept so that a view set later can show it
// too.
void folder_subviewmodel::watch_sign_in_listing() {
  if (listing_watched_) return;
  listing_watched_ = true;
  std::weak_ptr<folder_subviewmodel> weak = weak_from_this();
  model_->post([weak, ui = ui_](model& m) {
    m.watch_sign_in_listing([weak, ui](bool under_way) {
      model::post_to_ui(ui, [weak, under_way] {
        const auto self = weak.lock();
        if (!self) return;
        self->listing_under_way_ = under_way;
        if (self->view_) self->view_->show_listing(under_way);
      });
    });
  });
}

void folder_subviewmodel::replace_columns(DirectoriesDetail folders, FilesDetail files,
                                          std::vector<std::string> folder_names, std::vector<std::string> file_names) {
  // Every column as long as its ids, whatever the listing holds, so no
  // position is ever read beyond a shorter column.
  const std::size_t folder_count = folders.folder_ids.size();
  // Gaps are filled with neutral values: with three ids and two names the third name is blank, and
  // a missing state counts as remote, which keeps activate from opening the file. Surplus entries
  // are cut off.
  folders.name_ids.resize(folder_count, -1);
  folder_names.resize(folder_count);
  const std::size_t file_count = files.file_ids.size();
  files.name_ids.resize(file_count, -1);
  files.sizes.resize(file_count, 0);
  files.percents.resize(file_count, 0);
  files.states.resize(file_count, FileState::remote);
  files.thumbnails.resize(file_count);
  file_names.resize(file_count);

  // The old ids are still needed here, so the selection is carried over before the columns are
  // replaced below.
  folder_selection = carried_selection(folders_.folder_ids, folder_selection, folders.folder_ids);
  file_selection = carried_selection(files_.file_ids, file_selection, files.file_ids);
  folder_order.clear();
  file_order.clear();
  folders_ = std::move(folders);
  files_ = std::move(files);
  folder_names_ = std::move(folder_names);
  file_names_ = std::move(file_names);
}

// Without a view there is nothing to do, as set_view calls this again once one is given.
void folder_subviewmodel::rebuild_rows() {
  if (!view_) return;
  std::vector<folder_row> folder_rows;
  folder_rows.reserve(folders_.folder_ids.size());
  for (std::size_t p = 0; p < folders_.folder_ids.size(); ++p) {
    folder_rows.push_back(folder_row_at(static_cast<std::int32_t>(p)));
  }
  std::vector<file_row> file_rows;
  file_rows.reserve(files_.file_ids.size());
  for (std::size_t p = 0; p < files_.file_ids.size(); ++p)
    file_rows.push_back(file_row_at(static_cast<std::int32_t>(p)));
  view_->set_contents(folder_rows, file_rows);
}

folder_row folder_subviewmodel::folder_row_at(std::int32_t position) const {
  folder_row row;
  row.id = folders_.folder_ids[position];
  row.selected = folder_selection[position];
  row.name = folder_names_[position];
  return row;
}

file_row folder_subviewmodel::file_row_at(std::int32_t position) const {
  file_row row;
  row.id = files_.file_ids[position];
  row.state = files_.states[position];
  row.selected = file_selection[position];
  row.name = file_names_[position];
  row.detail = row_text(position);
  return row;
}

bool folder_subviewmodel::has_file(std::int32_t position) const { return inside(files_.file_ids, position); }

bool folder_subviewmodel::has_folder(std::int32_t position) const { return inside(folders_.folder_ids, position); }

// A percent of 0 or 100 stands for no transfer in progress and gives the size; 40, for instance,
// gives the progress text.
std::string folder_subviewmodel::row_text(std::int32_t position) const {
  if (!has_file(position)) return {};
  const std::int32_t percent = files_.percents[position];
  if (percent != 0 && percent != 100) return percent_text(percent);
  return size_text(files_.sizes[position]);
}

// Gives -1 for an unknown id. A position holds only until the next insert, removal or listing, so
// posted work should carry the id instead.
std::int32_t folder_subviewmodel::file_position(std::int32_t file_id) {
  refresh_order(file_order, files_.file_ids);
  return find_in(file_order, file_id);
}

std::int32_t folder_subviewmodel::folder_position(std::int32_t folder_id) {
  refresh_order(folder_order, folders_.folder_ids);
  return find_in(folder_order, folder_id);
}

// ---- FolderViewmodel ----

void folder_subviewmodel::set_view(std::shared_ptr<FolderView> view) {
  // A null view detaches the present one. News that came while no view was held, of a listing
  // under way or failed, is shown after the rows.
  view_ = std::move(view);
  rebuild_rows();
  if (view_ && listing_under_way_) view_->show_listing(true);
  if (view_ && nothing_shown_) view_->show_listing_failed(listing_failed_row);
}

std::int32_t folder_subviewmodel::folder_id() const { return folder_id_; }

std::vector<std::uint8_t> folder_subviewmodel::thumbnail(std::int32_t file_position) {
  if (!has_file(file_position)) return {};
  // An empty picture is given back at once while the model is asked to refresh it; on_file_updated
  // is what writes new bytes into this column.
  std::vector<std::uint8_t> bytes = files_.thumbnails[file_position];
  if (bytes.empty()) {
    const std::int32_t file = files_.file_ids[file_position];
    model_->post([file](model& m) { m.refresh_thumbnail(file); });
  }
  return bytes;
}

bool folder_subviewmodel::is_selected(std::int32_t kind, std::int32_t position) const {
  if (kind == kind_folder) return inside(folder_selection, position) && folder_selection[position];
  if (kind == kind_file) return inside(file_selection, position) && file_selection[position];
  return false;
}

// Mode 0 opens a folder or a cached file, but only while nothing is selected; otherwise it toggles
// the row, so a selection can be extended with it. Mode 1 always toggles, and a file that is not
// cached is toggled in both modes. Other modes and positions outside the rows do nothing.
void folder_subviewmodel::activate(std::int32_t kind, std::int32_t position, std::int32_t mode) {
  if (mode != 0 && mode != 1) return;
  const std::int32_t before = selected_count();
  if (kind == kind_file && has_file(position)) {
    if (!file_selection[position] && mode == 0 && before == 0 && files_.states[position] == FileState::cached) {
      auto preview = std::make_shared<preview_viewmodel>(ui_, ui_variant_, model_, files_.file_ids[position],
                                                         file_names_[position], view_);
      // The reply is the preview's only owner until its file is shown.
      preview->show_file([preview] {});
      return;
    }
    file_selection[position] = !file_selection[position];
    if (view_) view_->set_file_selected(position, file_selection[position]);
  } else if (kind == kind_folder && has_folder(position)) {
    if (!folder_selection[position] && mode == 0 && before == 0) {
      auto child =
          std::make_shared<folder_subviewmodel>(ui_, ui_variant_, model_, diagnostic_, folders_.folder_ids[position]);
      // Kept alive by its reply until its rows are in, then by the view.
      child->open_in_view(view_, [child] {});
      return;
    }
    folder_selection[position] = !folder_selection[position];
    if (view_) view_->set_folder_selected(position, folder_selection[position]);
  } else {
    return;
  }

  // A toggle moves the count by one, so only steps among 0, 1 and 2 matter: 0 to 1 and 2 to 1
  // enable element 4, 1 to 2 enables element 3, and 1 to 0 disables element 3. Between 2 and 3
  // nothing is switched.
  const std::int32_t after = selected_count();
  if (after == before || before >= 3 || after >= 3 || !form_) return;
  if (after == 0) form_->set_enabled(element_none_selected, false);
  if (after == 1) form_->set_enabled(element_one_selected, true);
  if (after == 2) form_->set_enabled(element_none_selected, true);
}

void folder_subviewmodel::upload_file(const std::string& name, const std::string& local_path,
                                      std::vector<std::uint8_t> thumbnail) {
  model_->post_upload_file(folder_id_, name, local_path, std::move(thumbnail),
                           failures_to_message_line(ui_, form_, "Not uploaded"));
}

void folder_subviewmodel::upload_files(std::vector<std::string> names, std::vector<std::string> local_paths,
                                       std::vector<std::vector<std::uint8_t>> thumbnails) {
  // What the work needs is moved or copied into it, so it neither refers to this folder nor
  // depends on its still being open.
  model_->post([folder = folder_id_, names = std::move(names), local_paths = std::move(local_paths),
                thumbnails = std::move(thumbnails), report = failures_to_message_line(ui_, form_, "Not uploaded")](
                   model& m) { m.upload_files(folder, names, local_paths, thumbnails, report); });
}

// The caller gets the folder before its rows are there and has to keep it: the listing holds it
// weakly and is discarded if it has gone.
std::shared_ptr<CombinedViewmodel> folder_subviewmodel::open_folder(std::int32_t folder_id) {
  auto child = std::make_shared<folder_subviewmodel>(ui_, ui_variant_, model_, diagnostic_, folder_id);
  child->request_listing({});
  return child;
}

// Ids that are not listed here are passed over. Only the bits change; the view and the form host
// are not told from here.
void folder_subviewmodel::set_selection(bool value, const std::vector<std::int32_t>& folder_ids,
                                        const std::vector<std::int32_t>& file_ids) {
  for (const std::int32_t id : file_ids) {
    const std::int32_t position = file_position(id);
    if (position >= 0) file_selection[position] = value;
  }
  for (const std::int32_t id : folder_ids) {
    const std::int32_t position = folder_position(id);
    if (position >= 0) folder_selection[position] = value;
  }
}

std::int32_t folder_subviewmodel::selected_file_count() const { return count_set(file_selection); }

std::int32_t folder_subviewmodel::selected_folder_count() const { return count_set(folder_selection); }

void folder_subviewmodel::open_file(std::int32_t file_position) {
  if (!has_file(file_position) || files_.states[file_position] != FileState::cached) return;
  // The path may come after rows have moved or the view has gone, so the name is copied now and
  // the folder and its view are looked up again then. No preview is involved, hence the null
  // owner.
  std::weak_ptr<folder_subviewmodel> weak = weak_from_this();
  model_->post_open_file(files_.file_ids[file_position],
                         [weak, name = file_names_[file_position]](FileType kind, std::string path) {
                           auto self = weak.lock();
                           if (!self || !self->view_) return;
                           show_by_kind(*self->view_, kind, nullptr, name, path);
                         });
}

void folder_subviewmodel::upload_folder(const std::string& root, std::vector<std::string> files,
                                        std::vector<std::string> directories) {
  model_->post([folder = folder_id_, root, files = std::move(files), directories = std::move(directories),
                report = failures_to_message_line(ui_, form_, "Not uploaded")](model& m) {
    m.upload_folder(folder, root, files, directories, report);
  });
}

void folder_subviewmodel::download_to(const std::string& local_directory, std::vector<std::int32_t> folder_ids,
                                      std::vector<std::int32_t> file_ids) {
  // Held weakly, so a long save does not keep a closed form host alive.
  std::weak_ptr<GenericForm> form = form_;
  model_->post(
      [form, ui = ui_, local_directory, folder_ids = std::move(folder_ids), file_ids = std::move(file_ids)](model& m) {
        m.save_files(local_directory, folder_ids, file_ids, [form, ui](const model::save_report& report) {
          show_on_message_line(ui, form, save_message(report));
        });
      });
}

// ---- FormViewmodel ----

void folder_subviewmodel::on_action(std::int32_t code) {
  // Both are needed from here on: the cases below and rename_selected use form_ and view_
  // unchecked, while form_view_ is checked where it is used.
  if (!form_ || !view_) return;
  form_->set_error(code, "");
  switch (code) {
    case action_clear_selection: {
      // The positions are collected before the bits are cleared, as the view has to be told which
      // rows to deselect.
      std::vector<std::int32_t> folder_positions;
      std::vector<std::int32_t> file_positions;
      for (std::size_t p = 0; p < folder_selection.size(); ++p) {
        if (folder_selection[p]) folder_positions.push_back(static_cast<std::int32_t>(p));
      }
      for (std::size_t p = 0; p < file_selection.size(); ++p) {
        if (file_selection[p]) file_positions.push_back(static_cast<std::int32_t>(p));
      }
      folder_selection.assign(folder_selection.size(), false);
      file_selection.assign(file_selection.size(), false);
      if (!folder_positions.empty() || !file_positions.empty()) view_->deselect(folder_positions, file_positions);
      form_->set_enabled(element_none_selected, false);
      break;
    }
    case action_select_all:
      folder_selection.assign(folder_selection.size(), true);
      file_selection.assign(file_selection.size(), true);
      view_->select_all();
      form_->set_enabled(element_none_selected, true);
      break;
    case action_download:
    case action_delete: {
      if (selected_count() == 0) break;
      std::vector<std::int32_t> folder_ids;
      std::vector<std::int32_t> file_ids;
      // This empties the bits as it reads them, so the ids are from here on held only by these two
      // lists, which move into the posted work.
      take_selection(folder_ids, file_ids);
      if (code == action_download) {
        model_->post_download_selection(std::move(folder_ids), std::move(file_ids),
                                        failures_to_message_line(ui_, form_, "Not downloaded"));
      } else {
        model_->post_delete_selection(std::move(folder_ids), std::move(file_ids),
                                      failures_to_message_line(ui_, form_, "Not deleted"));
      }
      form_->set_enabled(element_none_selected, false);
      break;
    }
    case action_rename:
      rename_selected();
      break;
    case action_create_folder:
      if (form_view_)
        form_view_->push_form(std::make_shared<create_folder_viewmodel>(ui_, ui_variant_, model_, folder_id_));
      break;
    default:
      break;
  }
}

// A second call right after the first gives two empty lists, since reading the selection also
// clears it.
void folder_subviewmodel::take_selection(std::vector<std::int32_t>& folder_ids, std::vector<std::int32_t>& file_ids) {
  folder_ids = take_selected(folder_selection, folders_.folder_ids);
  file_ids = take_selected(file_selection, files_.file_ids);
}

void folder_subviewmodel::rename_selected() {
  if (!form_view_) return;
  // A file wins when one file and one folder are selected.
  if (selected_file_count() == 1) {
    const std::int32_t p = first_set(file_selection);
    form_view_->push_form(
        std::make_shared<rename_file_subviewmodel>(ui_, ui_variant_, model_, files_.file_ids[p], file_names_[p],
                                                   failures_to_message_line(ui_, form_, "Not renamed")));
    file_selection[p] = false;
    form_->set_enabled(element_none_selected, false);
    // The first list holds folder positions, the second file positions.
    view_->deselect({}, {p});
  } else if (selected_folder_count() == 1) {
    const std::int32_t p = first_set(folder_selection);
    form_view_->push_form(
        std::make_shared<rename_folder_viewmodel>(ui_, ui_variant_, model_, folders_.folder_ids[p], folder_names_[p],
                                                  failures_to_message_line(ui_, form_, "Not renamed")));
    folder_selection[p] = false;
    form_->set_enabled(element_none_selected, false);
    view_->deselect({p}, {});
  }
}

std::vector<form_element> folder_subviewmodel::make_form() { return {}; }

void folder_subviewmodel::onload(std::shared_ptr<FormView> form_view, std::shared_ptr<GenericForm> form) {
  model_->log(__LINE__, source_file, "onload");
  // Both empty: a dialog of the explorer has closed; nothing to take.
  if (!form_view && !form) return;
  form_view_ = std::move(form_view);
  form_ = std::move(form);
  // If the rows came first this is their title; if not, apply_listing sets it again when they
  // arrive. A failure that came before the host is told just after.
  if (form_view_) form_view_->set_title(title);
  show_listing_failure();
}

bool folder_subviewmodel::is_progress_screen() const { return false; }

bool folder_subviewmodel::is_top_level() const { return false; }

// ---- CombinedViewmodel ----

std::shared_ptr<FormViewmodel> folder_subviewmodel::as_form_viewmodel() { return weak_from_this().lock(); }

// Unlike shared_from_this, this gives null instead of throwing when no shared_ptr holds the
// folder.
std::shared_ptr<FolderViewmodel> folder_subviewmodel::as_folder_viewmodel() { return weak_from_this().lock(); }

}  // namespace ov
