/*
 * Checks the adaptors that turn plain functions into the result objects of the OS layer. A call of
 * done or progress must reach the wrapped function with its arguments unchanged, as often as it is
 * made. The tests call the adaptors directly, so no OS layer or thread takes part.
 */
#include "model/os/results.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ov {
namespace {

TEST(ResultAdaptors, EmptyFunctionThrowsOnlyWhenCalled) {
  // Declared outside the macro because the assertion puts its statement in a scope of its own, and
  // v is needed below.
  std::shared_ptr<VoidResult> v;
  ASSERT_NO_THROW(v = make_void_result(std::function<void()>()));
  EXPECT_THROW(v->done(), std::bad_function_call);

  auto b = make_bool_result(std::function<void(bool)>());
  EXPECT_THROW(b->done(true), std::bad_function_call);
  auto bin = make_binary_result(std::function<void(std::vector<std::uint8_t>)>());
  EXPECT_THROW(bin->done({1, 2}), std::bad_function_call);
  lambda_string_result s{std::function<void(std::string)>()};
  EXPECT_THROW(s.done("x"), std::bad_function_call);
  lambda_long_result l{std::function<void(unsigned long long)>()};
  EXPECT_THROW(l.done(1), std::bad_function_call);
  lambda_strings_result ss{std::function<void(const std::vector<std::string>&)>()};
  EXPECT_THROW(ss.done({}), std::bad_function_call);
  lambda_http_result h{lambda_http_result::function()};
  EXPECT_THROW(h.done(200, {}, ""), std::bad_function_call);
}

TEST(ResultAdaptors, ProgressAndDoneReachTheirOwnFunctions) {
  std::vector<std::string> calls;
  auto r = make_http_progress_result([&](Progress p) { calls.push_back("P" + std::to_string(p.done)); },
                                     [&](int status, const std::vector<Header>& headers, long long count) {
                                       // at(0) throws on an empty list, so lost headers fail the
                                       // test instead of reading out of range.
                                       calls.push_back("D" + std::to_string(status) + ":" + std::to_string(count) +
                                                       ":" + headers.at(0).value);
                                     });
  r->progress(Progress{5, 10});
  r->progress(Progress{10, 10});
  r->done(201, {Header("ETag", "abc")}, 10);
  EXPECT_EQ(calls, (std::vector<std::string>{"P5", "P10", "D201:10:abc"}));
}

TEST(ResultAdaptors, BinaryResultMovesAllBytesIntoTheFunction) {
  // Keeps only the address of the buffer. Moving a vector hands its buffer on, so the address
  // stays the same, while a copy would have to live elsewhere.
  const std::uint8_t* seen = nullptr;
  std::vector<std::uint8_t> received;
  auto r = make_binary_result([&](std::vector<std::uint8_t> bytes) {
    seen = bytes.data();
    received = std::move(bytes);
  });
  std::vector<std::uint8_t> payload(1 << 16, 7);
  const std::uint8_t* original = payload.data();
  r->done(std::move(payload));
  EXPECT_EQ(received.size(), 1u << 16);
  EXPECT_EQ(seen, original) << "the bytes were copied instead of moved";
}

TEST(ResultAdaptors, CallableManyTimesWithoutState) {
  int sum = 0;
  // The calls add 1, 2 and 3, so a call that was dropped or repeated would change the sum of 6.
  lambda_long_result r([&](unsigned long long v) { sum += static_cast<int>(v); });
  r.done(1);
  r.done(2);
  r.done(3);
  EXPECT_EQ(sum, 6);

  std::vector<std::string> got;
  lambda_strings_result s([&](const std::vector<std::string>& v) { got = v; });
  s.done({"a", "b"});
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
}

TEST(ResultAdaptors, HttpResultPassesStatusHeadersAndBody) {
  int status = 0;
  std::string body;
  std::vector<Header> headers;
  lambda_http_result r([&](int s, const std::vector<Header>& h, std::string b) {
    status = s;
    headers = h;
    body = std::move(b);
  });
  r.done(404, {Header("X-A", "1"), Header("X-B", "2")}, "missing");
  EXPECT_EQ(status, 404);
  EXPECT_EQ(body, "missing");
  // Stops the test here if a header is missing, since the next line indexes the second one.
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1], Header("X-B", "2"));
}

}  // namespace
}  // namespace ov
