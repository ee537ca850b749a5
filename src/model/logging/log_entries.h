#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "model/logging/log_time.h"
#include "model/platform/store_records.h"
#include "services/platform/header.h"
#include "services/platform/http_method.h"

namespace ov {

// The texts appended to the log buffer. Every line ends with a line feed.
// Trace builders take headers and bodies as they are to be shown: masking is
// the caller's step. A body longer than trace_body_limit bytes is shown as
// its first bytes and a line "[N more bytes left out]".

constexpr std::size_t trace_body_limit = 4096;

// The time of day, the source line and file, then the message and an empty line.
std::string log_entry(log_time time, int line, const std::string& file, const std::string& message);

// The same first line, each line, then two empty lines.
std::string lines_entry(log_time time, int line, const std::string& file, const std::vector<std::string>& lines);

// The request half of a plain request's trace: its stamp, method and URL,
// headers and the body between "<<" and ">>" when there is one.
std::string request_trace(log_time sent, http_method method, const std::string& url, const std::vector<Header>& headers,
                          const std::string& body);

// The reply half: its stamp, status, headers, body as above, an empty line.
std::string reply_trace(log_time arrived, int status, const std::vector<Header>& headers, const std::string& body);

std::string upload_trace(log_time sent, http_method method, const std::string& url, const std::string& path,
                         const std::vector<Header>& headers);

// md5 is the expected content hash as its 32 hex digits.
std::string download_trace(log_time sent, const std::string& url, const std::string& path,
                           unsigned long long expected_size, const std::string& md5,
                           const std::vector<Header>& headers);

// The reply half of an upload or download: stamp, status, headers, the
// byte count, an empty line.
std::string transfer_reply_trace(log_time arrived, int status, const std::vector<Header>& headers, long long count);

std::string products_entry(log_time time, const std::vector<store_product>& products);

std::string transactions_entry(log_time time, const std::map<std::string, store_transaction>& transactions);

// The state's name, then a blank and the message when there is one.
std::string transaction_text(const store_transaction& transaction);

}  // namespace ov
