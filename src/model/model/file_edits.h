#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/catalogue/content_index.h"
#include "model/catalogue/records.h"
#include "services/platform/unsent_request.h"

namespace ov {

// The replies of the create-folder and rename dialogs.
enum class folder_create_result : std::int32_t {
  ok = 0,             // the folder exists, and the store holds its marker (or, signed out of it, the catalogue does)
  failed = 1,         // the catalogue gave no folder, or the store did not take its marker
  invalid_name = 2,   // a name that no folder may have
  session_ended = 3,  // the store refused the session's token, and no new one could be had
  // The store refused the token, and the identity service failed to give
  // a new one (failure_reason's words); the session goes on.
  sign_in_no_answer = 4,
  sign_in_failed = 5,
};

enum class file_rename_result : std::int32_t {
  ok = 0,      // the server holds the copy under the new name (or, signed out of it, the catalogue does)
  exists = 1,  // no copy was made: the name is taken or refused, or the file is busy
  failed = 2,  // the server refused the copy; the file keeps its old name
};

enum class folder_rename_result : std::int32_t {
  ok = 0,        // the server holds a copy of every file under the new name
  failed = 1,    // the name is refused, taken or unchanged, or the server refused a copy
  no_files = 2,  // the folder holds no file that can be moved
};

// What the store said when asked whether an object is there.
enum class object_presence : std::int32_t {
  present = 0,
  absent = 1,
  unknown = 2,  // no answer, or one that says neither
};

// A request that got no reply at all: it may have reached the store or not,
// so only the store can say what became of it.
constexpr bool unanswered(int status) { return status == 0; }

// A request the transport dropped before it left this computer: the store is
// as it was, and there is nothing to ask it.
constexpr bool never_sent(int status) { return status == unsent_status; }

// A request whose end only the store can tell: no reply came, or the store's
// front answered a fault of its own. A proxy passes an object server's 500 on
// as a 503 even when that server had done what was asked.
constexpr bool outcome_unknown(int status) { return unanswered(status) || (status >= 500 && status <= 599); }

// A cached file as a save into a local folder takes it.
struct cached_file {
  std::string path;  // folder names from the root and the file name, joined by "/", as stored
  std::string name;
  content_hash hash;
};

// Of the given files, those with a size and a hash, in the given order.
std::vector<cached_file> collect_cached_files(const content_index& catalogue, const std::vector<std::int32_t>& files);

}  // namespace ov
