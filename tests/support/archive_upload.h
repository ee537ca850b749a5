#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace ov {
namespace test {

// (object name, content): one object of an archive upload.
using archive_entry = std::pair<std::string, std::string>;

// A ustar archive of regular files, one per entry, with its end blocks.
std::string tar_archive(const std::vector<archive_entry>& entries);

// What Swift's archive extraction reports in its JSON reply.
struct extraction_report {
  bool read = false;            // whether the body held a report at all
  std::string response_status;  // "201 Created", "502 Bad Gateway", ...
  std::size_t created = 0;      // "Number Files Created"
  // "Errors": the object's path as the store names it ("<container>/<name>",
  // percent-encoded) and the status line it got.
  std::vector<std::pair<std::string, std::string>> errors;

  static extraction_report of(const std::string& body);
};

// Puts every object into the container at container_url
// ("http://127.0.0.1:<port>/v1/<account>/<container>") as one archive
// (PUT ?extract-archive=tar). When the store reports that some objects failed
// with a busy answer, only those are sent again, as a smaller archive; when
// the whole request gets one, or the report leaves some objects unaccounted
// for, all that is still to be stored goes again (storing one twice is
// harmless). Empty when every object was stored, otherwise what went wrong.
std::string upload_archive(const std::string& container_url, const std::string& token,
                           const std::vector<archive_entry>& objects);

// The objects as `archives` archives sent at once, since the store writes
// the objects of one archive one after the other: each goes as
// upload_archive sends it. Empty when every object was stored, otherwise
// what went wrong with each archive that failed, one a line.
std::string upload_archives(const std::string& container_url, const std::string& token,
                            const std::vector<archive_entry>& objects, std::size_t archives = 8);

}  // namespace test
}  // namespace ov
