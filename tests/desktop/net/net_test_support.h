/*
 * Makes test data and its expected digest, gives a test an empty directory of its own, and records
 * what a transport call reports. A test creates a shared outcome, passes it to record_into or
 * record_transfer, and hands the returned result object to the transport. The callbacks fill the
 * outcome under its mutex, so call_count can be polled from another thread while the call runs.
 */
#pragma once

// Recorders for the transport's results, shared by its tests.

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../support/loopback_http_server.h"
#include "desktop/net/md5_digest.h"
#include "model/os/results.h"
#include "services/platform/header.h"
#include "services/platform/progress.h"

namespace ov::test {

// 32 lowercase hexadecimal digits, as the object store tags its objects.
inline std::string md5_of(const std::string& bytes) {
  md5_digest digest;
  digest.add(bytes.data(), bytes.size());
  return digest.finish();
}

// Bytes that repeat no block of the digest's, so that a block out of place
// changes the digest.
inline std::string unrepeating_bytes(std::size_t size, std::uint64_t seed = 1) {
  std::string bytes(size, '\0');
  std::uint64_t state = seed;
  for (char& c : bytes) {
    // Unsigned arithmetic wraps modulo 2^64. With this odd increment and a multiplier that is 1
    // modulo 4, the state takes 2^64 values before it repeats.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top byte is used because the low bits cycle early: the lowest byte repeats after 256
    // steps, which is every fourth 64-byte block of MD5.
    c = static_cast<char>(state >> 56);
  }
  return bytes;
}

// $KELVO_TEST_TMP/net/<suite>/<test>, empty at the start of the test.
inline std::string net_scratch_dir() {
  const char* root = std::getenv("KELVO_TEST_TMP");
  const QString base = root && *root ? QString::fromLocal8Bit(root) : QDir::tempPath() + "/kelvo-test";
  // Null outside a running test, so this can be called only from a test or its fixture.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  QDir dir(base + "/net/" + info->test_suite_name() + "/" + info->name());
  // A second call within the same test empties the directory again.
  dir.removeRecursively();
  QDir().mkpath(dir.path());
  return dir.path().toStdString();
}

inline bool on_ui_thread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

inline bool has_header(const std::vector<Header>& headers, const std::string& name, const std::string& value) {
  // Names match in any case, values exactly; with a repeated header, one matching value is enough.
  for (const Header& h : headers)
    if (lower_ascii(h.name) == lower_ascii(name) && h.value == value) return true;
  return false;
}

struct http_outcome {
  mutable std::mutex mutex;
  int calls = 0;
  // -1 until the callback runs, so a missing call differs from a reported status of 0.
  int status = -1;
  std::vector<Header> headers;
  std::string body;
  bool on_ui = false;

  int call_count() const {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
};

inline std::shared_ptr<HttpResult> record_into(const std::shared_ptr<http_outcome>& outcome) {
  // The lambda holds its own reference, so a late call still finds the outcome after the test has
  // let go of it.
  return std::make_shared<lambda_http_result>(
      [outcome](int status, const std::vector<Header>& headers, std::string body) {
        std::lock_guard<std::mutex> lock(outcome->mutex);
        ++outcome->calls;
        outcome->status = status;
        outcome->headers = headers;
        outcome->body = std::move(body);
        outcome->on_ui = on_ui_thread();
      });
}

struct transfer_outcome {
  mutable std::mutex mutex;
  int calls = 0;
  int status = -1;
  std::vector<Header> headers;
  long long count = -1;
  bool on_ui = false;
  std::vector<Progress> progress;

  int call_count() const {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
};

inline std::shared_ptr<HttpProgressResult> record_transfer(const std::shared_ptr<transfer_outcome>& outcome) {
  return make_http_progress_result(
      [outcome](Progress p) {
        std::lock_guard<std::mutex> lock(outcome->mutex);
        // Progress leaves calls alone: call_count counts final results only.
        outcome->progress.push_back(p);
      },
      [outcome](int status, const std::vector<Header>& headers, long long count) {
        std::lock_guard<std::mutex> lock(outcome->mutex);
        ++outcome->calls;
        outcome->status = status;
        outcome->headers = headers;
        outcome->count = count;
        outcome->on_ui = on_ui_thread();
      });
}

}  // namespace ov::test
