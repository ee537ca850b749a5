#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/catalogue/records.h"
#include "services/platform/file_types.h"

namespace ov {

// The listener of one folder's view. The model holds it weakly, one per
// folder, and posts every change of that folder's content to it as one call
// on the UI thread. Positions and before-ids place a new row: a before-id of
// -1 puts it first.
class directory_notification {
 public:
  virtual void on_listing(const DirectoriesDetail& folders, const FilesDetail& files,
                          const std::vector<std::string>& folder_names, const std::vector<std::string>& file_names) = 0;
  virtual void on_file_states(const std::vector<std::int32_t>& file_ids, const std::vector<FileState>& states) = 0;
  virtual void on_file_updated(std::int32_t file_id, std::int32_t name_id, std::uint64_t size, std::int32_t percent,
                               FileState state, const std::vector<std::uint8_t>& thumbnail) = 0;
  virtual void on_progress(std::int32_t file_id, std::int32_t percent) = 0;
  virtual void on_file_removed(std::int32_t file_id) = 0;
  virtual void on_folder_removed(std::int32_t folder_id) = 0;
  virtual void on_file_renamed(std::int32_t file_id, std::int32_t name_id, const std::string& name) = 0;
  virtual void on_folder_renamed(std::int32_t folder_id, std::int32_t name_id, const std::string& name) = 0;
  virtual void on_file_added(std::int32_t file_id, std::int32_t name_id, std::uint64_t size, std::int32_t percent,
                             FileState state, const std::string& name, std::int32_t before_file_id) = 0;
  virtual void on_folder_added(std::int32_t folder_id, std::int32_t name_id, const std::string& name,
                               std::int32_t before_folder_id) = 0;
  virtual ~directory_notification() = default;
};

}  // namespace ov
