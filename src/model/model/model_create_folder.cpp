#include <string>
#include <vector>

#include "model/model/model.h"
#include "model/model/name_rules.h"

namespace ov {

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
  const std::int32_t folder = catalogue && is_acceptable_name(name) ? catalogue->find_or_add_folder(parent, name) : 0;
  if (folder <= 0) {
    if (reply) reply(folder_create_result::failed);
    return 0;
  }
  notify_folder_added(folder, -1);
  if (storage_session) {
    const std::int64_t id = next_request_id();
    // A marker that the server refuses is not reported: the folder is there
    // for this session, and for good once a file is put into it.
    register_request(id, storage_session->create_folder(
        catalogue->folder_object_path(folder), [poster = poster, id](int, const std::vector<Header>&, std::string) {
          poster([id](model& m) { m.forget_request(id); });
        }));
  }
  if (reply) reply(folder_create_result::ok);
  return folder;
}

}  // namespace ov
