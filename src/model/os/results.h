/*
 * Pairs abstract result interfaces, one per kind of outcome, with final adaptors that forward the
 * call to a stored std::function. A caller wraps its function in an adaptor and hands it on as a
 * shared_ptr to the interface; the function then runs on the thread that calls done, before done
 * returns. The adaptors neither count calls nor test the function, so a repeated done runs it
 * again and an empty function throws std::bad_function_call. What the function captured lives
 * until the last shared_ptr to the adaptor goes.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/platform/header.h"
#include "services/platform/progress.h"

namespace ov {

// One-operation callback objects through which the OS layer reports an
// asynchronous outcome. The portable core works with std::function; these
// adaptors carry one across the OS interfaces.

class VoidResult {
 public:
  // Virtual, so that an implementation deleted through this interface also destroys the function
  // it stores; the same holds for the interfaces below.
  virtual ~VoidResult() = default;
  virtual void done() = 0;
};

class BoolResult {
 public:
  virtual ~BoolResult() = default;
  virtual void done(bool value) = 0;
};

class StringResult {
 public:
  virtual ~StringResult() = default;
  virtual void done(std::string value) = 0;
};

class StringsResult {
 public:
  virtual ~StringsResult() = default;
  // The list is lent for the call; a receiver that needs it later must copy it.
  virtual void done(const std::vector<std::string>& values) = 0;
};

class BinaryResult {
 public:
  virtual ~BinaryResult() = default;
  // Taken by value, so a caller that moves its buffer in passes the content on without copying it.
  virtual void done(std::vector<std::uint8_t> bytes) = 0;
};

class LongResult {
 public:
  virtual ~LongResult() = default;
  virtual void done(unsigned long long value) = 0;
};

class HttpResult {
 public:
  virtual ~HttpResult() = default;
  // The headers are lent for the call, while the body is handed over and may be moved on.
  virtual void done(int status, const std::vector<Header>& headers, std::string body) = 0;
};

// Differs from HttpResult in that done carries a count in place of a body, and progress reports
// have a method of their own.
class HttpProgressResult {
 public:
  virtual ~HttpProgressResult() = default;
  virtual void progress(Progress value) = 0;
  virtual void done(int status, const std::vector<Header>& headers, long long count) = 0;
};

class lambda_void_result final : public VoidResult {
 public:
  explicit lambda_void_result(std::function<void()> fn) : fn_(std::move(fn)) {}
  void done() override { fn_(); }

 private:
  std::function<void()> fn_;
};

class lambda_bool_result final : public BoolResult {
 public:
  explicit lambda_bool_result(std::function<void(bool)> fn) : fn_(std::move(fn)) {}
  void done(bool value) override { fn_(value); }

 private:
  std::function<void(bool)> fn_;
};

class lambda_string_result final : public StringResult {
 public:
  explicit lambda_string_result(std::function<void(std::string)> fn) : fn_(std::move(fn)) {}
  void done(std::string value) override { fn_(value); }

 private:
  std::function<void(std::string)> fn_;
};

class lambda_strings_result final : public StringsResult {
 public:
  explicit lambda_strings_result(std::function<void(const std::vector<std::string>&)> fn) : fn_(std::move(fn)) {}
  void done(const std::vector<std::string>& values) override { fn_(values); }

 private:
  std::function<void(const std::vector<std::string>&)> fn_;
};

class lambda_binary_result final : public BinaryResult {
 public:
  explicit lambda_binary_result(std::function<void(std::vector<std::uint8_t>)> fn) : fn_(std::move(fn)) {}
  // The stored function takes its bytes by value, so without the move it would get a copy of the
  // whole buffer.
  void done(std::vector<std::uint8_t> bytes) override { fn_(std::move(bytes)); }

 private:
  std::function<void(std::vector<std::uint8_t>)> fn_;
};

class lambda_long_result final : public LongResult {
 public:
  explicit lambda_long_result(std::function<void(unsigned long long)> fn) : fn_(std::move(fn)) {}
  void done(unsigned long long value) override { fn_(value); }

 private:
  std::function<void(unsigned long long)> fn_;
};

class lambda_http_result final : public HttpResult {
 public:
  using function = std::function<void(int, const std::vector<Header>&, std::string)>;
  explicit lambda_http_result(function fn) : fn_(std::move(fn)) {}
  void done(int status, const std::vector<Header>& headers, std::string body) override {
    // Only the body is moved: it belongs to this call, whereas the headers are still the caller's.
    fn_(status, headers, std::move(body));
  }

 private:
  function fn_;
};

class lambda_http_progress_result final : public HttpProgressResult {
 public:
  using progress_function = std::function<void(Progress)>;
  using done_function = std::function<void(int, const std::vector<Header>&, long long)>;
  lambda_http_progress_result(progress_function progress, done_function done)
      : progress_(std::move(progress)), done_(std::move(done)) {}
  void progress(Progress value) override { progress_(value); }
  void done(int status, const std::vector<Header>& headers, long long count) override {
    done_(status, headers, count);
  }

 private:
  // Declared in this order so that the done function is destroyed first.
  progress_function progress_;
  // C++ destroys members in reverse order of declaration, so what done_ captured is released while
  // progress_ still exists.
  done_function done_;
};

// Copies the function into the adaptor, so the caller's own stays usable; a shared_ptr it captured
// by value gains another owner for as long as the adaptor lives.
inline std::shared_ptr<VoidResult> make_void_result(const std::function<void()>& fn) {
  return std::make_shared<lambda_void_result>(fn);
}

inline std::shared_ptr<BoolResult> make_bool_result(const std::function<void(bool)>& fn) {
  return std::make_shared<lambda_bool_result>(fn);
}

inline std::shared_ptr<BinaryResult> make_binary_result(const std::function<void(std::vector<std::uint8_t>)>& fn) {
  return std::make_shared<lambda_binary_result>(fn);
}

// Both functions are copied into one object and so share its lifetime: what progress captured is
// held until the whole result is released, even when no more reports come.
inline std::shared_ptr<HttpProgressResult> make_http_progress_result(
    const lambda_http_progress_result::progress_function& progress,
    const lambda_http_progress_result::done_function& done) {
  return std::make_shared<lambda_http_progress_result>(progress, done);
}

}  // namespace ov
