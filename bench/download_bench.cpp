// Download throughput of the desktop OS layer against curl, both fetching
// one 512 MiB object from the local object store in the same run, rounds
// alternating so that the machine's noise shows in the ratio rather than in
// one side. Prints one figure per line: name, value, unit. The client reads
// every byte back for the MD5 it checks against the ETag, on a thread of its
// own: that shows in its CPU figure, not in its time.
//
// The local service is the one scripts/local-service started with its root
// in $KELVO_LOCAL_SERVICE (or the first argument); scratch files go to a
// fresh folder below $KELVO_BENCH_TMP (or the system's temporary folder) and
// are removed at the end. $KELVO_BENCH_ROUNDS sets the rounds (default 5).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "desktop/net/md5_digest.h"
#include "desktop/os/qt_os_io.h"

namespace {

constexpr long long object_size = 512LL * 1024 * 1024;
constexpr double mib = 1024.0 * 1024.0;
constexpr double gib = 1024.0 * mib;
// A stalled transfer fails the run instead of hanging it.
constexpr int step_timeout_ms = 10 * 60 * 1000;

using clock_type = std::chrono::steady_clock;

void figure(const std::string& name, double value, const char* unit) {
  std::printf("%s %.4g %s\n", name.c_str(), value, unit);
  std::fflush(stdout);
}

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// The file's size and MD5, read in large blocks.
std::pair<long long, std::string> file_md5(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + path + ": " + std::strerror(errno));
  std::vector<char> block(4 << 20);
  ov::md5_digest sum;
  long long size = 0;
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      fail("cannot read " + path + ": " + std::strerror(errno));
    }
    if (got == 0) break;
    sum.add(block.data(), static_cast<std::size_t>(got));
    size += got;
  }
  ::close(fd);
  return {size, sum.finish()};
}

// Bytes that neither compress nor repeat, written block by block so the
// object is never held in memory; returns their MD5.
std::string write_object_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot create " + path + ": " + std::strerror(errno));
  std::vector<std::uint64_t> block((4 << 20) / sizeof(std::uint64_t));
  std::mt19937_64 random(0x6b656c766fULL);
  ov::md5_digest sum;
  for (long long left = object_size; left > 0;) {
    for (auto& word : block) word = random();
    const std::size_t size = static_cast<std::size_t>(std::min<long long>(left, block.size() * sizeof(block[0])));
    sum.add(block.data(), size);
    const char* at = reinterpret_cast<const char*>(block.data());
    for (std::size_t done = 0; done < size;) {
      const ssize_t wrote = ::write(fd, at + done, size - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        ::close(fd);
        fail("cannot write " + path + ": " + std::strerror(errno));
      }
      done += static_cast<std::size_t>(wrote);
    }
    left -= static_cast<long long>(size);
  }
  if (::close(fd) != 0) fail("cannot write " + path + ": " + std::strerror(errno));
  return sum.finish();
}

std::map<std::string, std::string> read_settings(const std::string& root) {
  const std::string path = root + "/env";
  std::ifstream in(path);
  if (!in) fail("cannot read " + path + ": is the local service running?");
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos && eq > 0) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  for (const char* key : {"KELVO_TOKENS_URL", "KELVO_ADMIN_URL", "KELVO_TENANT"})
    if (values[key].empty()) fail(path + " has no " + key);
  return values;
}

std::string header_value(const std::vector<ov::Header>& headers, const char* name) {
  for (const ov::Header& header : headers) {
    if (header.name.size() != std::strlen(name)) continue;
    bool same = true;
    for (std::size_t i = 0; i < header.name.size() && same; ++i)
      same =
          std::tolower(static_cast<unsigned char>(header.name[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return header.value;
  }
  return {};
}

std::string json_text(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Runs the application's event loop until `finished` is set by a
// completion, which the OS layer delivers on this thread.
void wait_for(const bool& finished, QEventLoop& loop, const char* what) {
  if (finished) return;
  QTimer timer;
  timer.setSingleShot(true);
  bool timed_out = false;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    timed_out = true;
    loop.quit();
  });
  timer.start(step_timeout_ms);
  while (!finished && !timed_out) loop.exec();
  if (!finished) fail(std::string(what) + " did not finish in time");
}

struct http_answer {
  int status = 0;
  std::vector<ov::Header> headers;
  std::string body;
};

http_answer request(ov::qt_os_io& io, ov::http_method method, const std::string& url,
                    const std::vector<ov::Header>& headers, const std::string& body) {
  QEventLoop loop;
  bool finished = false;
  http_answer answer;
  auto result = std::make_shared<ov::lambda_http_result>(
      [&](int status, const std::vector<ov::Header>& reply_headers, std::string reply_body) {
        answer = {status, reply_headers, std::move(reply_body)};
        finished = true;
        loop.quit();
      });
  const auto token = io.http_request(method, url, headers, body, result);
  wait_for(finished, loop, "a request");
  return answer;
}

struct transfer_answer {
  int status = 0;
  std::vector<ov::Header> headers;
};

transfer_answer upload(ov::qt_os_io& io, const std::string& url, const std::string& path,
                       const std::vector<ov::Header>& headers) {
  QEventLoop loop;
  bool finished = false;
  transfer_answer answer;
  auto result = std::make_shared<ov::lambda_http_progress_result>(
      [](ov::Progress) {},
      [&](int status, const std::vector<ov::Header>& reply_headers, long long) {
        answer = {status, reply_headers};
        finished = true;
        loop.quit();
      });
  const auto token = io.http_upload(ov::http_method::put, url, path, headers, result);
  wait_for(finished, loop, "the upload");
  return answer;
}

struct client_round {
  double seconds = 0;
  double cpu_seconds = 0;
  transfer_answer answer;
};

// Only the transfer itself is timed, from the call to its completion.
client_round client_download(ov::qt_os_io& io, const std::string& url, const std::string& path,
                             const std::vector<ov::Header>& headers, const std::string& etag) {
  QEventLoop loop;
  bool finished = false;
  client_round round;
  auto result = std::make_shared<ov::lambda_http_progress_result>(
      [](ov::Progress) {},
      [&](int status, const std::vector<ov::Header>& reply_headers, long long) {
        round.answer = {status, reply_headers};
        finished = true;
        loop.quit();
      });
  const double cpu_start = bench::process_cpu_seconds();
  const auto start = clock_type::now();
  const auto token = io.http_download(url, path, headers, static_cast<unsigned long long>(object_size), etag, result);
  wait_for(finished, loop, "the client's download");
  round.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  round.cpu_seconds = bench::process_cpu_seconds() - cpu_start;
  return round;
}

bench::curl_run curl_download(const std::string& url, const std::string& path, const std::string& token) {
  return bench::run_curl("url = " + bench::curl_quote(url) + "\noutput = " + bench::curl_quote(path) +
                         "\nheader = " + bench::curl_quote("X-Auth-Token: " + token) + "\n");
}

void check_download(const std::string& who, const std::string& path, const std::string& etag) {
  const auto [size, sum] = file_md5(path);
  if (size != object_size) fail(who + " wrote " + std::to_string(size) + " bytes");
  if (sum != etag) fail(who + "'s bytes have MD5 " + sum + ", the object's ETag is " + etag);
}

std::string random_tag() {
  std::random_device random;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d-%08x", static_cast<int>(::getpid()), static_cast<unsigned>(random()));
  return buf;
}

// Removes the scratch folder whatever way the run ends.
class scratch_folder {
 public:
  explicit scratch_folder(const std::string& base) {
    std::string pattern = base + "/download-bench.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a folder below " + base + ": " + std::strerror(errno));
    path_ = pattern;
  }
  ~scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

int run(int argc, char** argv) {
  const std::string root = bench::local_service_root(argc, argv);
  const int rounds = bench::rounds(5);
  const std::string base = bench::scratch_base();

  const auto settings = read_settings(root);
  scratch_folder scratch(base);
  QCoreApplication application(argc, argv);
  ov::qt_os_io io(&application, scratch.path() + "/data");

  const std::string tag = random_tag();
  const std::string email = "download-bench." + tag + "@kelvo.test";
  const std::string password = "pw-" + tag;
  const std::vector<ov::Header> json = {{"Content-Type", "application/json"}};

  QJsonObject user{{"email", QString::fromStdString(email)}, {"password", QString::fromStdString(password)}};
  const http_answer created = request(io, ov::http_method::post, settings.at("KELVO_ADMIN_URL"), json, json_text(user));
  if (created.status != 201) fail("creating the user: HTTP " + std::to_string(created.status) + " " + created.body);
  // Every user has a storage account of its own.
  const std::string storage_url =
      QJsonDocument::fromJson(QByteArray::fromStdString(created.body)).object()["storage_url"].toString().toStdString();
  if (storage_url.empty()) fail("the new user has no storage URL: " + created.body);

  QJsonObject credentials{{"username", QString::fromStdString(email)}, {"password", QString::fromStdString(password)}};
  QJsonObject auth{{"passwordCredentials", credentials},
                   {"tenantName", QString::fromStdString(settings.at("KELVO_TENANT"))}};
  const http_answer signed_in =
      request(io, ov::http_method::post, settings.at("KELVO_TOKENS_URL"), json, json_text(QJsonObject{{"auth", auth}}));
  const std::string token = QJsonDocument::fromJson(QByteArray::fromStdString(signed_in.body))
                                .object()["access"]
                                .toObject()["token"]
                                .toObject()["id"]
                                .toString()
                                .toStdString();
  if (signed_in.status != 200 || token.empty()) fail("signing in: HTTP " + std::to_string(signed_in.status));

  const std::string url =
      storage_url + "/" + QUrl::toPercentEncoding(QString::fromStdString(email)).toStdString() + "/bench-object.bin";
  const std::vector<ov::Header> authorised = {{"X-Auth-Token", token}};

  const std::string source = scratch.path() + "/object.bin";
  const std::string etag = write_object_file(source);
  std::vector<ov::Header> put_headers = authorised;
  // The store checks the bytes it received against this.
  put_headers.emplace_back("ETag", etag);
  put_headers.emplace_back("Content-Type", "application/octet-stream");
  const transfer_answer uploaded = upload(io, url, source, put_headers);
  if (uploaded.status != 201) fail("uploading the object: HTTP " + std::to_string(uploaded.status));
  if (header_value(uploaded.headers, "etag") != etag) fail("the store's ETag differs from the uploaded bytes' MD5");
  std::filesystem::remove(source);

  const std::string client_path = scratch.path() + "/client.bin";
  const std::string curl_path = scratch.path() + "/curl.bin";
  std::vector<double> client_seconds, client_cpu, curl_seconds, curl_cpu, ratios;
  for (int i = 0; i < rounds; ++i) {
    double client_time = 0, curl_time = 0;
    // Each side goes first every other round, so neither always meets a
    // colder or a busier machine.
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (i % 2 == 0)) {
        const bench::curl_run round = curl_download(url, curl_path, token);
        check_download("curl", curl_path, etag);
        std::filesystem::remove(curl_path);
        curl_time = round.seconds;
        curl_seconds.push_back(round.seconds);
        curl_cpu.push_back(round.cpu_seconds);
      } else {
        const client_round round = client_download(io, url, client_path, authorised, etag);
        if (round.answer.status != 200) fail("the client's download: HTTP " + std::to_string(round.answer.status));
        if (header_value(round.answer.headers, "etag") != etag) fail("the client's download has another ETag");
        check_download("the client", client_path, etag);
        std::filesystem::remove(client_path);
        client_time = round.seconds;
        client_seconds.push_back(round.seconds);
        client_cpu.push_back(round.cpu_seconds);
      }
    }
    ratios.push_back(curl_time / client_time);
  }

  request(io, ov::http_method::delete_, url, authorised, {});

  const double size_mib = object_size / mib;
  const double size_gib = object_size / gib;
  figure("download_client_throughput", size_mib / bench::median(client_seconds), "MiB/s");
  figure("download_curl_throughput", size_mib / bench::median(curl_seconds), "MiB/s");
  // The median of each round's own ratio: both sides of a round met the same machine.
  figure("download_ratio_client_to_curl", bench::median(ratios), "ratio");
  figure("download_client_cpu_per_gib", bench::median(client_cpu) / size_gib, "s/GiB");
  figure("download_curl_cpu_per_gib", bench::median(curl_cpu) / size_gib, "s/GiB");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_main("download_bench", [&] { return run(argc, argv); });
}
