#include <utility>

#include "model/model/model.h"

namespace ov {

namespace {

constexpr const char* log_source = "src/model/model";

bool is_success(int status) { return status >= 200 && status <= 299; }

}  // namespace

void model::read_store_facts(std::uint64_t epoch) {
  if (epoch != account_epoch || !storage_session) return;
  store_facts = {};
  store_facts_epoch = epoch;
  const std::int64_t info = next_request_id();
  register_request(info, storage_session->read_info(
      [poster = poster, info, epoch](int status, const std::vector<Header>&, const std::string& body) {
        const unsigned long long limit = is_success(status) ? openstack::max_file_size_of_info(body) : 0;
        poster([info, epoch, limit](model& m) {
          m.forget_request(info);
          if (epoch != m.account_epoch || m.store_facts_epoch != epoch) return;
          m.store_facts.max_file_size = limit;
          if (limit > 0) m.platform.log(1, __LINE__, log_source, "max_file_size " + std::to_string(limit));
        });
      }));
  const std::int64_t head = next_request_id();
  register_request(head, storage_session->head_container(
      [poster = poster, head, epoch](int status, const std::vector<Header>& headers, const std::string&) {
        const bool answered = is_success(status);
        const bool versioned = answered && openstack::names_versioning(headers);
        const bool quota = answered && openstack::names_quota(headers);
        poster([head, epoch, versioned, quota](model& m) {
          m.forget_request(head);
          if (epoch != m.account_epoch || m.store_facts_epoch != epoch) return;
          m.store_facts.versioned = versioned;
          m.store_facts.quota = m.store_facts.quota || quota;
          if (versioned) m.platform.log(1, __LINE__, log_source, "the container keeps versions");
        });
      }));
}

upload_limits model::limits_of_store() const {
  upload_limits limits;
  if (store_facts_epoch != account_epoch) return limits;
  limits.max_file_size = store_facts.max_file_size;
  limits.quota = store_facts.quota;
  return limits;
}

void model::check_versioned_delete(std::int32_t file, int status, FileState restore, const report_slot& slot,
                                   bool delete_done) {
  const std::string object = catalogue->file_object_path(file);
  const std::int64_t id = next_request_id();
  register_request(id, storage_session->head_object_reply(
      object, [poster = poster, id, epoch = account_epoch, file, status, restore, slot, delete_done](
                  int head_status, const std::vector<Header>& headers, const std::string&) {
        poster([id, epoch, file, status, restore, slot, delete_done, head_status, headers](model& m) {
          m.forget_request(id);
          if (epoch != m.account_epoch || !m.catalogue) return;
          m.settle_versioned_delete(file, status, headers, head_status, restore, slot, delete_done);
        });
      }));
}

void model::settle_versioned_delete(std::int32_t file, int status, const std::vector<Header>& headers,
                                    int head_status, FileState restore, const report_slot& slot, bool delete_done) {
  if (!is_success(head_status)) {
    // Not served: the delete stands. With no answer to say so, one the
    // store took stands as it answered, and one it may not have taken is
    // still there as far as anyone knows.
    settle_delete(file, delete_done || head_status == 404, restore, status, slot);
    return;
  }
  const openstack::served_object served = openstack::served_object_of(headers);
  // It may be a large object of its own, whose tag names no MD5 of its
  // bytes: its row and its downloads go by that tag, as any large
  // object's do; a plain one's facts go.
  const openstack::large_object_facts large = openstack::read_large_object(headers);
  const bool is_large = large.kind != openstack::large_object_kind::none;
  const content_hash served_tag = is_large ? large.tag : served.md5;
  if (!delete_done) {
    // A delete that may not have happened: the version it was to delete,
    // still served, says it did not.
    const openstack::large_object_facts* known = large_object_of(file);
    const content_hash listed = known && known->tag != content_hash{0, 0} ? known->tag : catalogue->file_hash(file);
    if (served_tag == listed) {
      settle_delete(file, false, restore, status, slot);
      return;
    }
  }
  // The store serves an older version under the name: the row shows that
  // one, as the store holds it, and not the copy that was cached.
  slot.failed(catalogue->file_name(file), failure_reason::older_version_back);
  catalogue->set_state(file, FileState::remote);
  catalogue->set_percent(file, 0);
  catalogue->set_size(file, served.size);
  catalogue->set_hash(file, served_tag);
  catalogue->set_thumbnail(file, {});
  forget_large_object(file);
  if (is_large && large_objects_epoch == account_epoch) large_objects[file] = large;
  catalogue->increment_change_count();
  notify_file_changed(file);
  save_catalogue();
}

}  // namespace ov
