/*
 * Checks, by tables, how the status of a failed download or upload becomes a failure_reason. Both
 * suites call one pure mapping with each row and compare the result, so a new rule needs only a
 * new row.
 */
#include <gtest/gtest.h>

#include "model/model/action_report.h"
#include "services/platform/unsent_request.h"

namespace ov {
namespace {

// The cancel flag counts only when there was no answer: status 0 with it is cancelled, but 503
// with it is still refused. unsent_status is cancelled even without the flag.
struct download_case {
  int status;
  bool cancel_came;
  failure_reason why;
};

class DownloadFailure : public ::testing::TestWithParam<download_case> {};

// What the store answered decides: only a download that got no answer is
// one "not received whole".
TEST_P(DownloadFailure, NamesWhatTheStoreSaid) {
  EXPECT_EQ(download_failure(GetParam().status, GetParam().cancel_came), GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(statuses, DownloadFailure,
                         ::testing::Values(download_case{0, false, failure_reason::not_whole},
                                           download_case{0, true, failure_reason::cancelled},
                                           download_case{unsent_status, false, failure_reason::cancelled},
                                           download_case{401, false, failure_reason::session_ended},
                                           download_case{403, false, failure_reason::refused},
                                           download_case{404, false, failure_reason::not_on_store},
                                           download_case{412, false, failure_reason::changed_on_store},
                                           download_case{416, false, failure_reason::refused},
                                           download_case{503, true, failure_reason::refused}));

// The size in bytes and the limits matter in the 413 rows, where they decide between too_large and
// over_quota.
struct upload_case {
  int status;
  unsigned long long size;
  upload_limits limits;
  failure_reason why;
};

class UploadFailure : public ::testing::TestWithParam<upload_case> {};

TEST_P(UploadFailure, NamesWhatTheStoreSaid) {
  const upload_case& c = GetParam();
  // The second argument stays false, so these rows cover uploads without a cancel.
  EXPECT_EQ(upload_failure(c.status, false, c.size, c.limits), c.why);
}

constexpr unsigned long long mib = 1024 * 1024;

// In limits, the first value is the largest object in bytes, 0 when unknown, and the second tells
// whether the container names a quota. So 12 MiB against 8 MiB is too_large, while 6 MiB against 8
// MiB is over_quota with or without a named quota.
INSTANTIATE_TEST_SUITE_P(
    statuses, UploadFailure,
    ::testing::Values(
        // A 413 is the store's limit of one object when the file is past it,
        // else a quota.
        upload_case{413, 12 * mib, {8 * mib, false}, failure_reason::too_large},
        upload_case{413, 6 * mib, {8 * mib, true}, failure_reason::over_quota},
        upload_case{413, 6 * mib, {8 * mib, false}, failure_reason::over_quota},
        // Without the store's limit, a quota the container names decides.
        upload_case{413, 6 * mib, {0, true}, failure_reason::over_quota},
        upload_case{413, 6 * mib, {0, false}, failure_reason::too_large},
        upload_case{403, 1, {}, failure_reason::refused}, upload_case{401, 1, {}, failure_reason::session_ended},
        upload_case{0, 1, {}, failure_reason::no_answer}, upload_case{500, 1, {}, failure_reason::refused}));

}  // namespace
}  // namespace ov
