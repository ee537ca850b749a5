#include <string>
#include <vector>

#include "model/model/model.h"
#include "model/model/name_rules.h"

namespace ov {

namespace {

// Whether the parent shows a folder of that name now.
bool is_shown_folder(content_index& catalogue, std::int32_t parent, const std::string& name) {
  if (parent < 0 || parent >= catalogue.folder_count()) return false;
  const auto children = catalogue.child_folders(parent);
  for (const std::int32_t child : children.folder_ids) {
    if (!catalogue.folder_is_removed(child) && catalogue.folder_name(child) == name) return true;
  }
  return false;
}

}  // namespace

void model::create_folder(std::int32_t parent, const std::string& name, const folder_create_reply& reply) {
  if (!catalogue) return;
  if (!is_acceptable_name(name) || !has_letter_or_digit(name)) {
    reply(folder_create_result::invalid_name);
    return;
  }
  create_folder_request(parent, name, reply);
  save_catalogue();
}

std::int32_t model::create_folder_request(std::int32_t parent, const std::string& name,
                                          const folder_create_reply& reply) {
  const std::int32_t folders_before = catalogue ? catalogue->folder_count() : 0;
  const bool shown_before = catalogue && is_shown_folder(*catalogue, parent, name);
  const std::int32_t folder = catalogue && is_acceptable_name(name) ? catalogue->find_or_add_folder(parent, name) : 0;
  if (folder <= 0) {
    if (reply) reply(folder_create_result::failed);
    return 0;
  }
  notify_folder_added(folder, -1);
  if (!storage_session) {
    if (reply) reply(folder_create_result::ok);
    return folder;
  }
  const bool made_here = folder >= folders_before || !shown_before;
  // From now on the store may hold its marker, which its last file's
  // delete then takes along.
  markerless_folders.erase(folder);
  const std::int64_t id = next_request_id();
  // The dialog is answered once the store has the marker: a folder it
  // refused would be gone at the next sign-in. The folders of an upload
  // wait for no answer; their files keep them.
  register_request(id, storage_session->create_folder(
      catalogue->folder_object_path(folder),
      [poster = poster, id, folder, made_here, epoch = account_epoch, reply](int status, const std::vector<Header>&,
                                                                             std::string) {
        poster([id, folder, made_here, epoch, reply, status](model& m) {
          m.forget_request(id);
          if (!reply || epoch != m.account_epoch || !m.catalogue) return;
          if (unanswered(status)) {
            // It may have been stored all the same: the store says.
            m.check_object(m.catalogue->folder_object_path(folder) + "/",
                           [folder, made_here, epoch, reply, status](model& m, object_presence presence) {
                             m.finish_folder_marker(folder, made_here, presence == object_presence::present, status,
                                                    epoch, reply);
                           });
            return;
          }
          m.finish_folder_marker(folder, made_here, status >= 200 && status <= 299, status, epoch, reply);
        });
      }));
  return folder;
}

void model::finish_folder_marker(std::int32_t folder, bool made_here, bool stored, int status, std::uint64_t epoch,
                                 const folder_create_reply& reply) {
  if (epoch != account_epoch || !catalogue) return;
  if (stored) {
    reply(folder_create_result::ok);
    return;
  }
  if (made_here && catalogue->folder_is_empty(folder)) {
    remove_empty_folder(folder);
    save_catalogue();
  }
  switch (request_failure(status, false)) {
    case failure_reason::session_ended:
      reply(folder_create_result::session_ended);
      break;
    case failure_reason::sign_in_no_answer:
      reply(folder_create_result::sign_in_no_answer);
      break;
    case failure_reason::sign_in_failed:
      reply(folder_create_result::sign_in_failed);
      break;
    default:
      reply(folder_create_result::failed);
      break;
  }
}

}  // namespace ov
