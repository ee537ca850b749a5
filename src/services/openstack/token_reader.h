#pragma once

#include <string>
#include <vector>

#include "services/json/json_hooks.h"
#include "services/json/json_span.h"

namespace ov::openstack {

// Reads an identity service token reply for the values a session needs:
// access.token.id (with its issued_at and expires) and the public URL of the "swift" entry of
// access.serviceCatalog, with their JSON escapes decoded. The first token
// id and the first swift pairing win.
class token_reader final : public json_hooks {
 public:
  void read(const std::string& body);

  std::string token;
  std::string storage_url;
  // access.token's issue and end, as written; empty when absent.
  std::string issued_at;
  std::string expires;

 private:
  void on_object_enter() override;
  void on_object_exit() override;
  void on_array_enter() override;
  void on_array_exit() override;
  void on_key(json_span key) override;
  void on_string(json_span value) override;

  void enter();
  void leave();
  void settle();
  bool stack_is(std::size_t depth, std::size_t at, const char* name) const;
  std::string text_of(json_span value) const;

  const char* text_ = nullptr;
  json_span key_;
  std::vector<json_span> key_stack_;
  json_span service_name_;
  json_span public_url_;
};

}  // namespace ov::openstack
