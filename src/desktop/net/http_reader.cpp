#include "desktop/net/http_reader.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QUrl>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "desktop/net/download_file.h"
#include "desktop/net/entity_tag.h"
#include "desktop/net/md5_digest.h"
#include "desktop/net/network_cancellation_token.h"
#include "desktop/os/debug_output.h"

namespace ov {

namespace {

// The first header of that name, compared without case (`lowered` is in
// lower case); null when there is none.
const Header* first_header(const std::vector<Header>& headers, const char* lowered) {
  for (const Header& header : headers) {
    std::string name = header.name;
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name == lowered) return &header;
  }
  return nullptr;
}

}  // namespace

long long content_length(const std::vector<Header>& headers) {
  if (const Header* header = first_header(headers, "content-length")) {
    const std::string& value = header->value;
    std::size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == '\n' || value[i] == '\v' ||
                                value[i] == '\f' || value[i] == '\r'))
      ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
      negative = value[i] == '-';
      ++i;
    }
    if (i >= value.size() || value[i] < '0' || value[i] > '9') return 0;
    // Accumulated as a negative number, whose range holds the minimum too.
    long long number = 0;
    const long long lowest = std::numeric_limits<long long>::min();
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
      const int digit = value[i] - '0';
      if (number < (lowest + digit) / 10) return 0;
      number = number * 10 - digit;
    }
    if (negative) return number;
    if (number == lowest) return 0;
    return -number;
  }
  return 0;
}

struct http_reader::transfer {
  std::string path;
  QNetworkRequest request;
  std::shared_ptr<download_file> file;
  // Bytes already in the file when the request was made.
  long long offset = 0;
  // The object's size: the file may never grow past it.
  long long expected = 0;
  // The MD5 the listing gave the object, in digits; empty when none.
  std::string expected_md5;
  std::shared_ptr<HttpProgressResult> result;
  std::weak_ptr<network_cancellation_token> token;
  // The MD5 of the file's bytes, the part that was there included, taken
  // from the chunks as they are written; none for a manifest's reply.
  std::unique_ptr<md5_stream> digest;
  // What the digest must be once the reply is known: the MD5 its tag names,
  // else the listing's.
  std::string check;
  // Set once the reply's status is known: whether its body goes to the file.
  bool settled = false;
  bool writes = false;
  bool failed = false;
  // Someone else changed the file while the download wrote it.
  bool tampered = false;
  // Body bytes of this reply, written or not.
  long long received = 0;
  // Every read of the body lands here, one bounded piece at a time, and
  // the chunk goes to the digest once `filled` reaches its end.
  std::vector<char> chunk = std::vector<char>(read_chunk_size);
  std::size_t filled = 0;
  bool complete = false;
};

namespace {

bool parse_number(const QByteArray& text, long long& value) {
  bool ok = false;
  value = text.toLongLong(&ok);
  return ok && value >= 0 && !text.isEmpty() && text.at(0) != '+' && text.at(0) != '-';
}

// A "Content-Range" of "bytes <first>-<last>/<total>" that starts where the
// file ends and runs to the object's end. Anything else would be written in
// the wrong place or leave a gap.
bool range_fits(const QByteArray& header, long long offset) {
  const QByteArray value = header.trimmed();
  if (!value.startsWith("bytes ")) return false;
  const QByteArray spec = value.mid(6).trimmed();
  const int dash = spec.indexOf('-');
  const int slash = spec.indexOf('/');
  if (dash <= 0 || slash <= dash + 1) return false;
  long long first = 0, last = 0, total = 0;
  if (!parse_number(spec.left(dash), first) || !parse_number(spec.mid(dash + 1, slash - dash - 1), last)) return false;
  if (first != offset || last < first) return false;
  const QByteArray total_text = spec.mid(slash + 1);
  if (total_text == "*") return true;
  return parse_number(total_text, total) && last + 1 == total;
}

}  // namespace

// Looks at the status once it has arrived. A server that ignores the range
// sends the whole object with 200: the partial file is started afresh, or
// the object would end up appended to a prefix of itself.
void http_reader::settle(QNetworkReply* reply, transfer& state) {
  if (state.settled) return;
  const QVariant attribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!attribute.isValid()) return;
  state.settled = true;
  const int status = attribute.toInt();
  state.writes = status >= 200 && status <= 299;
  if (!state.writes) return;
  if (status == 200 && state.offset > 0) {
    state.offset = 0;
    if (!state.file->restart()) {
      fail(reply, state);
      return;
    }
    state.digest = std::make_unique<md5_stream>();
  }
  if (status == 206 && !range_fits(reply->rawHeader("Content-Range"), state.offset)) {
    fail(reply, state);
    return;
  }
  const std::vector<Header> headers = reply_headers(reply);
  const std::string tag = md5_of_reply(headers);
  if (is_manifest_reply(headers)) {
    // A large object's tag is no digest of its bytes, nor is the listing's
    // hash of it: there is nothing to check them against.
    state.digest.reset();
  } else if (!tag.empty()) {
    state.check = tag;
  } else if (!state.expected_md5.empty()) {
    // No tag, a weak one, one of no digits: the bytes are still the
    // object's only when they are what the listing named.
    state.check = state.expected_md5;
  } else {
    // Bytes that nothing names are never taken for the object.
    fail(reply, state);
    return;
  }
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  // A whole reply for another version of the object (the store changed it
  // since it was listed) may be as long as it says; its digest is still
  // checked against its own tag.
  if (status == 200 && length.isValid() && !tag.empty() && !state.expected_md5.empty() && tag != state.expected_md5) {
    state.expected = length.toLongLong();
    return;
  }
  if (length.isValid() && state.offset + length.toLongLong() > state.expected) fail(reply, state);
}

void http_reader::fail(QNetworkReply* reply, transfer& state) {
  state.writes = false;
  state.failed = true;
  reply->abort();
}

http_reader::http_reader(QObject* context_, std::chrono::milliseconds stall_timeout_)
    : http_base(context_, stall_timeout_) {
  // One file is read at a time: the disk serves them one after the other
  // anyway.
  hashing.setMaxThreadCount(1);
}

http_reader::~http_reader() {
  // A part or a file still being hashed stops within a block, and those
  // waiting their turn never start: nobody waits for their answers.
  stopping = true;
  hashing.clear();
  hashing.waitForDone();
}

std::function<bool()> http_reader::stop_for(std::weak_ptr<network_cancellation_token> token) const {
  return [this, token = std::move(token)] {
    if (stopping.load()) return true;
    const std::shared_ptr<network_cancellation_token> held = token.lock();
    return !held || held->cancelled();
  };
}

std::shared_ptr<CancellationToken> http_reader::download(const std::string& url, const std::string& path,
                                                         const std::vector<Header>& headers, unsigned long long size,
                                                         const std::string& etag,
                                                         std::shared_ptr<HttpProgressResult> result) {
  const std::shared_ptr<network_cancellation_token> token = network_cancellation_token::create();
  download_job job;
  job.url = url;
  job.path = path;
  job.headers = headers;
  job.size = static_cast<long long>(size);
  job.etag = etag;
  job.result = std::move(result);
  job.waiting = token;
  std::size_t length = 0;
  {
    std::lock_guard<std::mutex> lock(downloads_mutex);
    auto& queue = downloads[path];
    queue.push_back(std::move(job));
    length = queue.size();
  }
  if (length == 1) run_queue(path);
  return token;
}

void http_reader::run_queue(const std::string& path) {
  for (;;) {
    download_job job;
    {
      std::lock_guard<std::mutex> lock(downloads_mutex);
      auto it = downloads.find(path);
      if (it == downloads.end() || it->second.empty()) return;
      download_job& first = it->second.front();
      if (!first.running) first.running = first.waiting.lock();
      job = first;
    }
    // A job whose token was released while it waited is dropped unstarted.
    if (job.running && start_download(job)) return;
    if (!pop_first_job(path)) return;
  }
}

bool http_reader::pop_first_job(const std::string& path) {
  // Declared before the lock, so the job's result and token are let go
  // only once the lock is released.
  download_job ended;
  std::lock_guard<std::mutex> lock(downloads_mutex);
  auto it = downloads.find(path);
  if (it == downloads.end() || it->second.empty()) return false;
  ended = std::move(it->second.front());
  it->second.pop_front();
  if (it->second.empty()) {
    downloads.erase(it);
    return false;
  }
  return true;
}

bool http_reader::start_download(const download_job& job) {
  // Cancel All and sign-out cancel queued downloads too; those never start.
  if (job.running->cancelled()) {
    job.result->done(0, {}, 0);
    return false;
  }
  QNetworkRequest request = make_request(job.url);
  if (!refusal_of(request.url()).empty()) {
    job.result->done(0, {}, 0);
    return false;
  }
  std::vector<Header> headers = job.headers;
  const QFileInfo info(QString::fromStdString(job.path));
  bool truncate = false;
  long long offset = 0;
  if (info.exists()) {
    const long long have = info.size();
    if (info.isFile() && have == job.size) {
      // A file of the right size may still not hold the object: it is read
      // and its digest compared with the tag, when the tag is a digest.
      if (!is_md5_tag(job.etag)) {
        job.result->done(200, {Header("etag", job.etag)}, job.size);
        return false;
      }
      verify_complete_file(job);
      return true;
    }
    if (have < job.size) {
      // The tag goes as given: the store takes its digits bare or quoted.
      headers.emplace_back("Range", "bytes=" + std::to_string(have) + "-");
      if (!job.etag.empty()) headers.emplace_back("If-Match", job.etag);
      offset = have;
    } else {
      truncate = true;
    }
  }
  for (const Header& header : headers)
    request.setRawHeader(QByteArray::fromStdString(header.name), QByteArray::fromStdString(header.value));

  auto file = std::make_shared<download_file>();
  if (!file->open(job.path, truncate)) {
    job.result->done(0, {}, 0);
    return false;
  }

  auto state = std::make_shared<transfer>();
  state->path = job.path;
  state->request = request;
  state->file = std::move(file);
  state->offset = offset;
  state->expected = job.size;
  state->expected_md5 = md5_of_tag(job.etag);
  state->result = job.result;
  state->token = job.running;
  if (offset > 0) {
    resume_after_hashing(state);
  } else {
    state->digest = std::make_unique<md5_stream>();
    post_to_ui([this, state] { issue_or_wait(state); });
  }
  return true;
}

void http_reader::resume_after_hashing(const std::shared_ptr<transfer>& state) {
  hashing.start([this, state, stop = stop_for(state->token)] {
    // Through the descriptor the rest is written with: the part hashed is
    // the part the rest follows.
    const std::shared_ptr<md5_digest> prefix = state->file->hash_part(state->offset, stop);
    post_to_ui([this, state, prefix] {
      if (!prefix) {
        // Cancelled, or the part on disk cannot be read back, so it cannot
        // be checked.
        state->file->close();
        state->result->done(0, {}, 0);
        finish_download(state->path);
        return;
      }
      state->digest = std::make_unique<md5_stream>(*prefix);
      issue_or_wait(state);
    });
  });
}

void http_reader::issue_or_wait(const std::shared_ptr<transfer>& state) {
  auto turn = std::make_shared<connection_queue::entry>();
  turn->host = connection_queue::host_of(state->request.url());
  turn->send = [this, state, host = turn->host] { return issue_download(state, host); };
  if (const std::shared_ptr<network_cancellation_token> token = state->token.lock()) {
    // A download cancelled while it waits for a connection ends at once.
    QPointer<http_reader> self(this);
    std::weak_ptr<connection_queue::entry> weak_turn = turn;
    std::weak_ptr<transfer> weak_state = state;
    token->withdraw = [self, weak_turn, weak_state] {
      const auto waiting = weak_turn.lock();
      const auto withdrawn = weak_state.lock();
      if (!self || !waiting || !withdrawn || !self->turns.withdraw(*waiting)) return;
      self->end_unsent(*withdrawn);
    };
  }
  turns.add(turn);
}

void http_reader::end_unsent(transfer& state) {
  state.file->close();
  if (state.result) {
    const std::shared_ptr<HttpProgressResult> result = std::move(state.result);
    result->done(0, {}, 0);
  }
  finish_download(state.path);
}

void http_reader::verify_complete_file(const download_job& job) {
  hashing.start([this, job, stop = stop_for(job.running)] {
    bool stopped = false;
    const bool matches = file_holds(job.path, job.size, md5_of_tag(job.etag), stop, stopped);
    if (!matches && !stopped) QFile::remove(QString::fromStdString(job.path));
    post_to_ui([this, job, matches] {
      // The file is removed when it is not the object, so that the next
      // download starts afresh instead of resuming from a wrong prefix.
      if (matches) {
        job.result->done(200, {Header("etag", job.etag)}, job.size);
      } else {
        job.result->done(0, {}, 0);
      }
      finish_download(job.path);
    });
  });
}

bool http_reader::issue_download(const std::shared_ptr<transfer>& state, const std::string& host) {
  const std::shared_ptr<network_cancellation_token> token = state->token.lock();
  if (!token) return false;
  token->withdraw = nullptr;
  if (token->cancelled()) {
    end_unsent(*state);
    return false;
  }
  QNetworkReply* reply = manager.get(state->request);
  // Bounded, so that a UI thread that falls behind holds back the socket
  // instead of piling the object up in memory.
  reply->setReadBufferSize(reply_buffer_size);
  token->reply = reply;
  std::weak_ptr<network_cancellation_token> weak = token;
  connect(reply, &QNetworkReply::metaDataChanged, this, [reply, state] { settle(reply, *state); });
  connect(reply, &QNetworkReply::downloadProgress, this, [reply, state, weak](qint64 received, qint64 total) {
    if (weak.expired() || !state->result) return;
    settle(reply, *state);
    Progress progress;
    progress.done = received + state->offset;
    // An unknown total stays unknown rather than becoming the offset.
    progress.total = total < 0 ? -1 : total + state->offset;
    state->result->progress(progress);
  });
  connect(reply, &QNetworkReply::readyRead, this, [reply, state] { on_ready_read(reply, *state); });
  connect(reply, &QNetworkReply::finished, this, [this, reply, state, weak] {
    on_ready_read(reply, *state);
    state->complete = body_complete(reply, state->received);
    // A token the store no longer takes: the caller renews it and asks
    // again, from the part on disk.
    if (!weak.expired() && !state->writes && reply_status(reply) == 401) {
      on_download_refused(*state, 401, reply_headers(reply));
      return;
    }
    on_transfer_finished(reply, weak, [this, &state](int status, const std::vector<Header>& headers) {
      on_download_finished(*state, status, headers);
    });
  });
  // Ended, whether or not anyone still waits for it: the next may go.
  turns.hold_connection(reply, host, this);
  return true;
}

void http_reader::on_ready_read(QNetworkReply* reply, transfer& state) {
  if (state.token.expired()) return;
  settle(reply, state);
  // Everything available is taken now: with the reply's buffer capped, Qt
  // reads no more from the socket until there is room, so bytes left
  // behind would never be announced again.
  while (reply->bytesAvailable() > 0) {
    char* const at = state.chunk.data() + state.filled;
    const qint64 got = reply->read(at, static_cast<qint64>(state.chunk.size() - state.filled));
    if (got <= 0) break;
    state.received += got;
    if (!state.writes || state.failed) continue;
    // More than the object holds: the reply is not the object that was
    // asked for, and the disk is not filled with it.
    if (state.offset + state.received > state.expected) {
      fail(reply, state);
      return;
    }
    if (!write_chunk(reply, state, at, got, state.offset + state.received - got)) return;
    state.filled += static_cast<std::size_t>(got);
    if (state.filled < state.chunk.size()) continue;
    // A full chunk, written: the digest takes it as it is and gives back
    // another to read into.
    if (state.digest) state.chunk = state.digest->hand_over(std::move(state.chunk), state.filled);
    state.filled = 0;
  }
}

bool http_reader::write_chunk(QNetworkReply* reply, transfer& state, const char* bytes, qint64 left, long long at) {
  // Changed by someone else since the part was hashed or the last bytes
  // were written: what the digest says is no longer what the file holds.
  if (!state.file->unchanged()) {
    state.tampered = true;
    fail(reply, state);
    return false;
  }
  while (left > 0) {
    const long long written = state.file->write_at(bytes, static_cast<std::size_t>(left), at);
    if (written <= 0) {
      // A full or failing disk: end the transfer rather than spin on it.
      fail(reply, state);
      return false;
    }
    if (written < left) {
      // A full disk or a file size limit: the rest is tried once more, and
      // the disk's refusal of it ends the download.
      write_debug_output(debug_line(__LINE__, "src/desktop/net/http_reader",
                                    "Download to " + state.path + ": the disk took only " + std::to_string(written) +
                                        " of " + std::to_string(left) + " bytes"));
    }
    bytes += written;
    left -= written;
    at += written;
  }
  return true;
}

void http_reader::on_download_finished(transfer& state, int status, const std::vector<Header>& headers) {
  if (!state.result) return;
  const std::shared_ptr<HttpProgressResult> result = std::move(state.result);
  // Looked at before the close: the file must still be the one written,
  // exactly the part and what came after it.
  const bool intact = state.writes && state.file->intact(state.offset + state.received);
  const bool closed = state.file->close();
  const bool stored = state.writes && !state.failed && state.complete && closed;
  if (state.tampered) {
    // Neither the digest nor a later resume can tell what the file holds.
    QFile::remove(QString::fromStdString(state.path));
    result->done(0, {}, 0);
    finish_download(state.path);
    return;
  }
  if (status == 0 || !stored) {
    result->done(0, {}, 0);
    finish_download(state.path);
    return;
  }
  // The bytes on disk must be the object the reply or the listing names; a
  // file that is not, or that someone else changed meanwhile, is never
  // handed on as complete, nor kept to be resumed.
  bool sound = intact;
  if (sound && !state.check.empty()) {
    // The chunk being filled holds the file's last bytes.
    if (state.digest) state.digest->hand_over(std::move(state.chunk), state.filled);
    state.filled = 0;
    sound = state.digest && same_md5(state.digest->finish(), state.check);
  }
  if (!sound) {
    QFile::remove(QString::fromStdString(state.path));
    result->done(0, {}, 0);
    finish_download(state.path);
    return;
  }
  result->done(status, headers, content_length(headers));
  finish_download(state.path);
}

void http_reader::on_download_refused(transfer& state, int status, const std::vector<Header>& headers) {
  if (!state.result) return;
  const std::shared_ptr<HttpProgressResult> result = std::move(state.result);
  state.file->close();
  result->done(status, headers, 0);
  finish_download(state.path);
}

void http_reader::finish_download(const std::string& path) {
  if (pop_first_job(path)) run_queue(path);
}

}  // namespace ov
