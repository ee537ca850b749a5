/*
 * Turns a folder's records into tree items and keeps the two in step as the viewmodel reports
 * changes. A change goes into the record vectors first and then to the matching row, provided
 * mirrored_rows says that row stands for a record; otherwise a later slice or rebuild paints it.
 * Rows are found anew on every call by asking the owner, so no item pointer outlives a rebuild of
 * the parent. A rebuild has the root note the view state, empties the row, then lets build_rows
 * append slices, each followed by restore_rows. Generation number, building flag and persistent
 * index together decide whether a queued slice may still go on.
 */
#include "desktop/explorer/folder_view.h"

#include <algorithm>

#include <QBrush>
#include <QColor>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QItemSelection>
#include <QPixmap>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "desktop/explorer/tree_item_key.h"
#include "model/media/media_types.h"
#include "ui/browser/folder_viewmodel.h"

namespace ov {

namespace {

QString text_of(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())); }

// For a size of 3 the indexes 0 to 2 pass while -1 and 3 fail; for an empty vector every index
// fails.
bool inside(std::int32_t index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

QStandardItem* make_item() {
  auto* item = new QStandardItem;
  item->setEditable(false);
  return item;
}

QStandardItem* make_description_item() {
  QStandardItem* item = make_item();
  item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return item;
}

// Bytes that do not decode as PNG give a null icon, which file_icon passes on as it is.
QIcon thumbnail_icon(const std::vector<std::uint8_t>& png) {
  QPixmap pixmap;
  if (!pixmap.loadFromData(png.data(), static_cast<uint>(png.size()), "PNG")) return {};
  return QIcon(pixmap);
}

}  // namespace

// Builds no rows; that starts with the first rebuild. The model is borrowed and has to outlive the
// view's use of it. The view must be held by a shared_ptr, as the two factories do, because later
// slices and file opening reach it through weak_from_this.
folder_view::folder_view(std::weak_ptr<folder_view_root> root, std::weak_ptr<folder_view_owner> owner,
                         std::int32_t folder_id, std::shared_ptr<FolderViewmodel> folder_viewmodel,
                         std::shared_ptr<FormViewmodel> form_viewmodel, QStandardItemModel* model, row_icons icons)
    : root_(std::move(root)),
      owner_(std::move(owner)),
      folder_id_(folder_id),
      folder_viewmodel_(std::move(folder_viewmodel)),
      form_viewmodel_(std::move(form_viewmodel)),
      model_(model),
      icons_(std::move(icons)) {}

// The root folder has id 0, so own_item asks the explorer for the row of folder 0.
std::shared_ptr<folder_view> folder_view::make_root(const std::shared_ptr<folder_view_root>& root,
                                                    const std::shared_ptr<folder_view_owner>& explorer,
                                                    std::shared_ptr<FolderViewmodel> folder_viewmodel,
                                                    std::shared_ptr<FormViewmodel> form_viewmodel,
                                                    QStandardItemModel* model, row_icons icons) {
  return std::make_shared<folder_view>(root, explorer, 0, std::move(folder_viewmodel), std::move(form_viewmodel), model,
                                       std::move(icons));
}

// The child holds its parent only weakly, as the owner it asks for its row, so an open sub-folder
// does not keep the parent's view alive. Model and icons are taken over from the parent.
std::shared_ptr<folder_view> folder_view::make_child(const std::shared_ptr<folder_view_root>& root,
                                                     const std::shared_ptr<folder_view>& parent, std::int32_t folder_id,
                                                     std::shared_ptr<FolderViewmodel> folder_viewmodel,
                                                     std::shared_ptr<FormViewmodel> form_viewmodel) {
  return std::make_shared<folder_view>(root, parent, folder_id, std::move(folder_viewmodel), std::move(form_viewmodel),
                                       parent->model_, parent->icons_);
}

// ---- rows ----

QStandardItem* folder_view::own_item() const {
  // The search climbs: the owner of a sub-folder is the parent's view, whose find_folder_item
  // first needs its own item, and so on up to the explorer. Any missing link gives null, which
  // callers take as "change the records only".
  const std::shared_ptr<folder_view_owner> owner = owner_.lock();
  return owner ? owner->find_folder_item(folder_id_) : nullptr;
}

// With 2 folders and 3 files, a finished folder gives 5, and one with 3 rows built so far gives 3.
// An unexpanded row has just its placeholder, 1 against 5, and gives -1. Callers test row <
// result, so -1 rules out every row without a check of its own.
int folder_view::mirrored_rows(const QStandardItem* own) const {
  // The anchor has to match too: if the parent has replaced this row during the build, the new
  // item holds a placeholder, which must not be counted as a built row.
  if (building_ && own->index() == build_anchor_) return own->rowCount();
  const int total = static_cast<int>(folder_rows_.size() + file_rows_.size());
  if (own->rowCount() != total) return -1;
  // With exactly one record the placeholder matches the count as well; only its lack of a key
  // gives it away.
  if (total > 0 && !has_item_key(own->child(0))) return -1;
  return total;
}

// The views of sub-folders call this through own_item, also while this folder is still being
// built; a sub-folder whose row has not been added yet is then simply not found.
QStandardItem* folder_view::find_folder_item(std::int32_t folder_id) {
  QStandardItem* own = own_item();
  if (!own) return nullptr;
  // Folder rows come first; the file rows after them need no look.
  const int rows = std::min(mirrored_rows(own), static_cast<int>(folder_rows_.size()));
  // When mirrored_rows gives -1, so does the minimum, and the loop does not run.
  for (int row = 0; row < rows; ++row) {
    QStandardItem* child = own->child(row, 0);
    if (!has_item_key(child)) continue;
    const file_desc key = item_key(child);
    if (key.file_id == -1 && key.folder_id == folder_id) return child;
  }
  return nullptr;
}

QList<QStandardItem*> folder_view::make_folder_row(const folder_row& row) const {
  QStandardItem* title = make_item();
  title->setDragEnabled(true);
  title->setDropEnabled(true);
  QStandardItem* description = make_description_item();
  paint_folder_row(title, description, row);
  // Every folder can be expanded before its contents are known.
  QStandardItem* placeholder = make_item();
  // No key is set on this row, which is how mirrored_rows tells it from the row of a record.
  placeholder->setText(QStringLiteral("No files"));
  title->appendRow(placeholder);
  return {title, description};
}

// Both cells carry the same key, so the row can be identified from either column.
void folder_view::paint_folder_row(QStandardItem* title, QStandardItem* description, const folder_row& row) const {
  const QVariant key = QVariant::fromValue(folder_row_key(row.id));
  title->setText(text_of(row.name));
  title->setIcon(icons_.folder_outline);
  title->setData(key, tree_item_key_role);
  description->setData(key, tree_item_key_role);
}

// The index is the position among the files, not the child row, since file_icon asks the viewmodel
// for a thumbnail by it. Clones take over the prototype's flags and alignment, so these are not
// set again here.
QList<QStandardItem*> folder_view::make_file_row(const file_row& row, std::int32_t index) const {
  // Copies of prototypes that hold every role a file row sets: each cell is
  // then filled in place, which counts for folders of many thousand files.
  static const QStandardItem* const title_prototype = [] {
    QStandardItem* item = make_item();
    item->setIcon(QIcon());
    item->setText(QString());
    item->setData(QVariant::fromValue(tree_item_key{}), tree_item_key_role);
    return item;
  }();
  static const QStandardItem* const description_prototype = [] {
    QStandardItem* item = make_description_item();
    item->setText(QString());
    item->setData(QVariant::fromValue(tree_item_key{}), tree_item_key_role);
    return item;
  }();
  const QVariant key = QVariant::fromValue(file_row_key(folder_id_, row.id));
  QStandardItem* title = title_prototype->clone();
  title->setIcon(file_icon(row, index));
  title->setText(text_of(row.name));
  title->setData(key, tree_item_key_role);
  QStandardItem* description = description_prototype->clone();
  description->setText(text_of(row.detail));
  description->setData(key, tree_item_key_role);
  return {title, description};
}

// The states handled first win over any thumbnail: a file being uploaded shows the upload icon
// even if a preview exists. Only a cached file is asked for a thumbnail; without one it gets the
// filled icon of its kind, and a file not cached gets the outline.
QIcon folder_view::file_icon(const file_row& row, std::int32_t index) const {
  switch (row.state) {
    case FileState::downloading:
      return icons_.cloud_download;
    case FileState::uploading:
      return icons_.cloud_upload;
    case FileState::reserved:
      return icons_.alert;
    case FileState::deleting:
      return icons_.delete_forever;
    case FileState::removed:
      return icons_.sim_alert;
    default:
      break;
  }
  const bool solid = row.state == FileState::cached;
  // The viewmodel is null after release.
  if (solid && folder_viewmodel_) {
    const std::vector<std::uint8_t> png = folder_viewmodel_->thumbnail(index);
    if (!png.empty()) return thumbnail_icon(png);
  }
  switch (media_kind_of(row.name)) {
    case FileType::image:
      return solid ? icons_.file_image : icons_.file_image_outline;
    case FileType::text:
      return solid ? icons_.document : icons_.document_outline;
    case FileType::video:
      return solid ? icons_.movie : icons_.movie_outline;
    default:
      return solid ? icons_.file : icons_.file_outline;
  }
}

void folder_view::paint_file_row(QStandardItem* title, QStandardItem* description, const file_row& row,
                                 std::int32_t index) const {
  // Only what differs is set: every change of a cell costs the tree a
  // repaint and the header a new measure of its sections.
  const QVariant key = QVariant::fromValue(file_row_key(folder_id_, row.id));
  const QIcon icon = file_icon(row, index);
  // Copies of one stock icon share a cache key and compare equal here. A thumbnail is decoded into
  // a new icon on each call, so a row with one is set again at every refresh.
  if (icon.cacheKey() != title->icon().cacheKey() || icon.isNull() != title->icon().isNull()) title->setIcon(icon);
  const QString name = text_of(row.name);
  if (title->text() != name) title->setText(name);
  const QString detail = text_of(row.detail);
  if (description->text() != detail) description->setText(detail);
  if (title->data(tree_item_key_role) != key) title->setData(key, tree_item_key_role);
  if (description->data(tree_item_key_role) != key) description->setData(key, tree_item_key_role);
}

// File 1 behind 2 folders is child row 3. The record has to be up to date before this call, as the
// row is painted from it.
void folder_view::refresh_file_row(std::int32_t index) {
  QStandardItem* own = own_item();
  if (!own || !inside(index, file_rows_.size())) return;
  const int row = static_cast<int>(folder_rows_.size()) + index;
  // A row not built yet needs nothing now: its slice will read the changed record.
  if (row >= mirrored_rows(own)) return;
  QStandardItem* title = own->child(row, 0);
  QStandardItem* description = own->child(row, 1);
  if (!title || !description) return;
  paint_file_row(title, description, file_rows_[index], index);
}

void folder_view::rebuild() {
  // Done before the look for the row, so that slices still queued from an earlier build stop even
  // when there is no row to fill.
  ++build_generation_;
  building_ = false;
  QStandardItem* own = own_item();
  if (!own) return;
  if (own->rowCount() > 0) {
    // Taking the rows out takes their highlight (and the tree passes that
    // on to the viewmodels); the rows highlighted now, here and in the open
    // folders below, come back highlighted once they are in again.
    if (const auto root = root_.lock()) root->keep_view_state(own);
    // This deletes the items of the whole subtree, so sub-folder views must look up their rows
    // again afterwards.
    own->removeRows(0, own->rowCount());
  }
  // The index is persistent: it follows the row when siblings are inserted or removed above it and
  // turns invalid when the row is taken out.
  build_anchor_ = own->index();
  building_ = true;
  build_rows(own);
}

void folder_view::restore_rows(QStandardItem* own, int first, int end) {
  const auto root = root_.lock();
  if (!root) return;
  const int folders = static_cast<int>(folder_rows_.size());
  // The listing row counts as a child but has no record. With no records and that one row, end
  // drops from 1 to 0 and the loop is skipped.
  end = std::min(end, folders + static_cast<int>(file_rows_.size()));
  const QModelIndex parent = own->index();
  QItemSelection selected;
  std::vector<QStandardItem*> open;
  for (int row = first; row < end; ++row) {
    const bool is_folder = row < folders;
    const tree_item_key key =
        is_folder ? folder_row_key(folder_rows_[row].id) : file_row_key(folder_id_, file_rows_[row - folders].id);
    if (root->was_selected(key)) selected.select(model_->index(row, 0, parent), model_->index(row, 1, parent));
    if (is_folder && root->is_open(folder_rows_[row].id)) open.push_back(own->child(row, 0));
  }
  // The highlight is set with one call for the whole slice, before any folder is opened.
  if (!selected.isEmpty()) root->select_rows(selected);
  // Each one opened asks its own folder view for its rows, which gives back
  // the folders open below it in turn.
  for (QStandardItem* title : open) root->open_again(title);
}

// Each slice starts at the current row count and not at a remembered position, so changes between
// slices stay in step. With 1280 of 5000 rows built, removing a built file leaves 1279 of 4999,
// and the next slice goes on with record 1279.
void folder_view::build_rows(QStandardItem* own) {
  // A slice ends after about one frame's worth of rows, but never before a
  // thousand: a folder of ordinary size stands complete at once.
  constexpr int minimum_rows = 1000;
  constexpr qint64 slice_ms = 8;
  QElapsedTimer clock;
  clock.start();
  const int folders = static_cast<int>(folder_rows_.size());
  const int total = folders + static_cast<int>(file_rows_.size());
  const int first = own->rowCount();
  int built = 0;
  for (int next = first; next < total; ++next, ++built) {
    // The clock is read only at multiples of 256, so the first possible stop is after 1024 rows,
    // then 1280, and so on. A folder of up to 1024 records is therefore finished in one slice
    // however long it takes.
    if (built >= minimum_rows && built % 256 == 0 && clock.elapsed() >= slice_ms) break;
    if (next < folders) {
      own->appendRow(make_folder_row(folder_rows_[next]));
    } else {
      own->appendRow(make_file_row(file_rows_[next - folders], next - folders));
    }
  }
  const bool complete = own->rowCount() >= total;
  // Cleared before the listing row is added: with the flag still set, mirrored_rows would count
  // that row as a record's.
  if (complete) building_ = false;
  if (complete && total == 0 && (listing_ || !failed_text_.empty())) {
    // Not a row of the folder: without a key, and neither selectable nor
    // opened; the rows replace it once they come.
    QStandardItem* listing = make_item();
    // A listing under way takes precedence over a failure text kept from before.
    listing->setText(listing_ ? QStringLiteral("Listing\u2026") : QString::fromStdString(failed_text_));
    listing->setEnabled(false);
    // Lighter than every row of a file or folder: it stands for none.
    listing->setForeground(QBrush(QColor(0x99, 0x99, 0x99)));
    own->appendRow(listing);
  }
  restore_rows(own, first, own->rowCount());
  if (complete) return;
  // The zero timer lets the event loop handle waiting input and painting between slices. The
  // generation is captured by value, so a slice queued before another rebuild sees a different
  // number and ends, leaving one chain of slices at work.
  QTimer::singleShot(0, [weak = weak_from_this(), generation = build_generation_] {
    const std::shared_ptr<folder_view> self = weak.lock();
    if (!self || !self->building_ || self->build_generation_ != generation) return;
    QStandardItem* current = self->own_item();
    // The row was replaced meanwhile: its next expansion rebuilds it.
    if (!current || current->index() != self->build_anchor_) {
      self->building_ = false;
      return;
    }
    self->build_rows(current);
  });
}

// ---- FolderView ----

void folder_view::push_folder(std::shared_ptr<FolderViewmodel>, std::shared_ptr<FormViewmodel>) {}

// The three open calls all hand the local copy to the desktop's handler for its type; the preview
// viewmodel and title are not used.
void folder_view::open_image(std::shared_ptr<PreViewmodel>, const std::string&, const std::string& local_path) {
  open_local_file(local_path);
}

void folder_view::open_video(std::shared_ptr<PreViewmodel>, const std::string&, const std::string& local_path) {
  open_local_file(local_path);
}

void folder_view::open_text(std::shared_ptr<PreViewmodel>, const std::string&, const std::string& local_path) {
  open_local_file(local_path);
}

void folder_view::open_local_file(const std::string& local_path) {
  // No copy could be made to be opened.
  if (local_path.empty()) return;
  // Deferred so that the viewmodel's reply ends before the desktop's handler
  // starts, which may take a while.
  QTimer::singleShot(0, [weak = weak_from_this(), path = text_of(local_path)] {
    const std::shared_ptr<folder_view> self = weak.lock();
    // The view may still be held elsewhere after its owner is gone; nothing is opened then.
    if (!self || !self->owner_.lock()) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  });
}

void folder_view::set_contents(const std::vector<folder_row>& folders, const std::vector<file_row>& files) {
  folder_rows_ = folders;
  file_rows_ = files;
  rebuild();
}

// All records are updated before the first row is painted. Indexes out of range are skipped in
// both passes, and for an index given twice the last state holds.
void folder_view::update_file_states(const std::vector<std::pair<std::int32_t, FileState>>& states) {
  for (const auto& [index, state] : states) {
    if (inside(index, file_rows_.size())) file_rows_[index].state = state;
  }
  for (const auto& entry : states) refresh_file_row(entry.first);
}

void folder_view::remove_file(std::int32_t index) {
  if (!inside(index, file_rows_.size())) return;
  QStandardItem* own = own_item();
  // Has to be read before the record is erased: afterwards 5 rows would face 4 records and
  // mirrored_rows would give -1, leaving the row in the tree.
  const int mirrored = own ? mirrored_rows(own) : -1;
  file_rows_.erase(file_rows_.begin() + index);
  const int row = static_cast<int>(folder_rows_.size()) + index;
  // This can only be true when own is not null, since mirrored is -1 without it.
  if (row < mirrored) own->removeRow(row);
}

// Folder indexes are child rows as they stand. Removing one moves the file rows up by one, which
// needs no further work because their position is computed from the folder count each time.
void folder_view::remove_folder(std::int32_t index) {
  if (!inside(index, folder_rows_.size())) return;
  QStandardItem* own = own_item();
  const int mirrored = own ? mirrored_rows(own) : -1;
  folder_rows_.erase(folder_rows_.begin() + index);
  if (index < mirrored) own->removeRow(index);
}

void folder_view::set_file_text(std::int32_t index, const std::string& text) {
  if (!inside(index, file_rows_.size())) return;
  file_rows_[index].detail = text;
  refresh_file_row(index);
}

// The records are changed even when the folder has no row or the root is gone; only the highlight
// needs both.
void folder_view::deselect(const std::vector<std::int32_t>& folder_indexes,
                           const std::vector<std::int32_t>& file_indexes) {
  for (const std::int32_t i : folder_indexes) {
    if (inside(i, folder_rows_.size())) folder_rows_[i].selected = false;
  }
  for (const std::int32_t i : file_indexes) {
    if (inside(i, file_rows_.size())) file_rows_[i].selected = false;
  }
  QStandardItem* own = own_item();
  const auto root = root_.lock();
  if (!own || !root) return;
  // The highlight goes with the viewmodel's bits, so that the actions the
  // tree's selection enables act on what is highlighted.
  const int mirrored = mirrored_rows(own);
  const QModelIndex parent = own->index();
  QItemSelection rows;
  const auto add = [&](int row) {
    // Rows not built yet have no highlight to take off, and with mirrored at -1 none is added. A
    // selection spans both columns, just as restore_rows sets it.
    if (row >= 0 && row < mirrored) rows.select(model_->index(row, 0, parent), model_->index(row, 1, parent));
  };
  for (const std::int32_t i : folder_indexes) {
    if (inside(i, folder_rows_.size())) add(i);
  }
  for (const std::int32_t i : file_indexes) {
    if (inside(i, file_rows_.size())) add(static_cast<int>(folder_rows_.size()) + i);
  }
  if (!rows.isEmpty()) root->deselect_rows(rows);
}

void folder_view::replace_file(std::int32_t index, const file_row& row) {
  if (!inside(index, file_rows_.size())) return;
  file_rows_[index] = row;
  refresh_file_row(index);
}

// The existing items are repainted, not replaced, so the rows below the folder and its open state
// stay.
void folder_view::replace_folder(std::int32_t index, const folder_row& row) {
  if (!inside(index, folder_rows_.size())) return;
  folder_rows_[index] = row;
  QStandardItem* own = own_item();
  if (!own || index >= mirrored_rows(own)) return;
  QStandardItem* title = own->child(index, 0);
  QStandardItem* description = own->child(index, 1);
  if (title && description) paint_folder_row(title, description, row);
}

void folder_view::select_all() {}
void folder_view::set_file_selected(std::int32_t, bool) {}
void folder_view::set_folder_selected(std::int32_t, bool) {}

// An index equal to the number of files is valid and appends.
void folder_view::insert_file(std::int32_t index, const file_row& row) {
  if (index < 0 || static_cast<std::size_t>(index) > file_rows_.size()) return;
  QStandardItem* own = own_item();
  // Both answers must be taken before the insertion, because they compare the tree with the
  // records as they were.
  const int mirrored = own ? mirrored_rows(own) : -1;
  const bool listing_row = own && shows_listing_row(own);
  file_rows_.insert(file_rows_.begin() + index, row);
  const int position = static_cast<int>(folder_rows_.size()) + index;
  // Equality is allowed, since the new row then follows directly on the last one standing. With 3
  // rows built, an insertion at 3 is made now, while one at 5 is left to the slice that reaches
  // it. With mirrored at -1 this never holds.
  if (position <= mirrored) {
    own->insertRow(position, make_file_row(row, index));
  } else if (listing_row) {
    // The listing row stands for no record, so it cannot have a neighbour; the rebuild replaces it
    // by the new row.
    rebuild();
  }
}

// Works like insert_file, with the index itself as the child row. File rows already built move
// down by one, in step with the larger folder count.
void folder_view::insert_folder(std::int32_t index, const folder_row& row) {
  if (index < 0 || static_cast<std::size_t>(index) > folder_rows_.size()) return;
  QStandardItem* own = own_item();
  const int mirrored = own ? mirrored_rows(own) : -1;
  const bool listing_row = own && shows_listing_row(own);
  folder_rows_.insert(folder_rows_.begin() + index, row);
  if (index <= mirrored) {
    own->insertRow(index, make_folder_row(row));
  } else if (listing_row) {
    rebuild();
  }
}

// True only while there are no records, so the insert methods have to ask before they add one.
bool folder_view::shows_listing_row(const QStandardItem* own) const {
  return (listing_ || !failed_text_.empty()) && folder_rows_.empty() && file_rows_.empty() && own->rowCount() == 1 &&
         !has_item_key(own->child(0));
}

// With records present only the flag changes, as the listing row is shown solely in an empty
// folder.
void folder_view::show_listing(bool under_way) {
  if (listing_ == under_way) return;
  listing_ = under_way;
  if (folder_rows_.empty() && file_rows_.empty()) rebuild();
}

void folder_view::show_listing_failed(const std::string& text) {
  if (failed_text_ == text && !listing_) return;
  failed_text_ = text;
  // Has to be cleared before the rebuild, or build_rows would show the listing text in place of
  // the failure.
  listing_ = false;
  if (folder_rows_.empty() && file_rows_.empty()) rebuild();
}

// ---- the explorer's side ----

void folder_view::upload_tree(const std::string& root, std::vector<std::string> files,
                              std::vector<std::string> folders) {
  // After release there is no viewmodel and the call has no effect; the same goes for
  // forward_selection.
  if (folder_viewmodel_) folder_viewmodel_->upload_folder(root, std::move(files), std::move(folders));
}

// Carries the tree's selection to the viewmodel, the opposite way to deselect. It takes ids, not
// indexes, and leaves the selected bits of the records here alone.
void folder_view::forward_selection(bool value, const std::vector<std::int32_t>& folder_ids,
                                    const std::vector<std::int32_t>& file_ids) {
  if (folder_viewmodel_) folder_viewmodel_->set_selection(value, folder_ids, file_ids);
}

// Leaves the items in the tree alone and drops only this view's side. A slice still queued finds
// building_ false and ends without touching the cleared records.
void folder_view::release() {
  ++build_generation_;
  building_ = false;
  folder_rows_.clear();
  file_rows_.clear();
  folder_viewmodel_.reset();
  form_viewmodel_.reset();
}

}  // namespace ov
