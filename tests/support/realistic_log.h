#pragma once

#include <cstddef>

namespace ov {
class model;
}

namespace ov::test {

// Fills the model's log (logging must be on) with entries as a long session
// of the client writes them: the screens' "onload" lines, requests to the
// identity service and the object store with their tokens masked and their
// replies' headers, pages of the JSON listing cut where the trace cuts
// bodies, uploads and downloads, and now and then the URL of a refused
// rename, two thousand characters without a space. Stops with the log just
// under `bytes`, which is at most the log's budget, so that nothing is
// trimmed.
void fill_log(model& m, std::size_t bytes);

}  // namespace ov::test
