#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <QThreadPool>

#include "desktop/net/http_base.h"
#include "desktop/net/md5_digest.h"
#include "model/os/results.h"
#include "services/platform/cancellation_token.h"
#include "services/platform/header.h"

class QFile;
class QNetworkReply;

namespace ov {

// The value of the first "content-length" header (name compared without
// case): the decimal number at its start, leading blanks and a sign
// allowed; 0 without such a header, without a digit or out of range.
long long content_length(const std::vector<Header>& headers);

// Downloads into local files, resuming a shorter file with a range request
// guarded by the expected entity tag. Downloads of one local path wait in a
// first-in, first-out queue of their own; different paths run at once.
//
// What ends up in the file is checked: a ranged reply must start where the
// file ends; the file never grows past the expected size (or, for a whole
// reply of another version of the object, past its announced length); and
// the digest of the whole file (the part that was there included) must be
// the MD5 that the reply's entity tag names, or, when it names none (no tag,
// a weak one, one of no digits), the expected one, which the listing gave;
// otherwise the file is removed. Only a large-object manifest's reply, whose
// tag is no MD5 of its bytes, is taken without a digest; bytes that nothing
// names are never taken. The digest is taken from the very buffers the bytes
// are written from, in order, on a thread of its own; the part a resumed
// download finds on disk is read and hashed once, through the descriptor the
// rest is then written with at explicit offsets, before the rest is asked
// for. A download counts only while its file is the one it wrote: the part
// and what followed, exactly that long, unchanged by anyone else since the
// part was hashed (its change time says so; download_file.h). A file that
// already has the expected size is read and compared with an MD5 tag before
// it counts as complete. Hashing looks at the download's cancel, and at the
// reader's going, between blocks.
class http_reader : public http_base {
  Q_OBJECT

 public:
  explicit http_reader(QObject* context, std::chrono::milliseconds stall_timeout = default_stall_timeout);
  // Returns within a block's hashing: a part or file being hashed stops,
  // and no download still waiting gets an answer.
  ~http_reader() override;

  // The most a download reads in one piece (the digest's block), and the
  // most Qt holds of its reply before it stops reading the socket: memory
  // stays flat whatever the object's size.
  static constexpr std::size_t read_chunk_size = md5_stream::block_size;
  // The most downloads of one host that are sent at once. The network
  // stack runs six requests per host and keeps the rest waiting, stall timer
  // running, so the others wait here, in the order asked, until one of them
  // ends (connection_queue.h).
  static constexpr std::size_t most_at_once = connection_queue::connections_per_host;
  static constexpr qint64 reply_buffer_size = 4 * 1024 * 1024;

  // Called from any thread (the model thread). A download that can be
  // answered without a request or a read (the file is complete and the tag
  // no digest, or the file cannot be opened) and is first of its path has
  // called done before this returns.
  std::shared_ptr<CancellationToken> download(const std::string& url, const std::string& path,
                                              const std::vector<Header>& headers, unsigned long long size,
                                              const std::string& etag, std::shared_ptr<HttpProgressResult> result);

 private:
  struct download_job {
    std::string url;
    std::string path;
    std::vector<Header> headers;
    long long size = 0;
    std::string etag;
    std::shared_ptr<HttpProgressResult> result;
    // A waiting job does not keep its token alive: one released while it
    // waits is never started. Once started, the job holds it until it ends.
    std::weak_ptr<network_cancellation_token> waiting;
    std::shared_ptr<network_cancellation_token> running;
  };
  struct transfer;

  // Runs the first job of the path's queue, and the next ones while they
  // end without a request.
  void run_queue(const std::string& path);
  // Takes the ended first job off the path's queue, and the queue itself
  // once empty; true while jobs are left waiting.
  bool pop_first_job(const std::string& path);
  // Returns true when a transfer is under way and will finish the job.
  bool start_download(const download_job& job);
  // Answers a job whose file already has the expected size once its digest
  // is known, on the UI thread.
  void verify_complete_file(const download_job& job);
  // Whether hashing for the download of that token should stop: it was
  // cancelled or let go, or the reader is going.
  std::function<bool()> stop_for(std::weak_ptr<network_cancellation_token> token) const;
  // Hashes the part of the file a resumed download starts from, then sends
  // the request.
  void resume_after_hashing(const std::shared_ptr<transfer>& state);
  // Sends the transfer once its turn has come; false when it ended unsent.
  bool issue_download(const std::shared_ptr<transfer>& state, const std::string& host);
  // Sends the transfer when a connection to its host is free, and keeps it
  // waiting otherwise.
  void issue_or_wait(const std::shared_ptr<transfer>& state);
  // A transfer cancelled before it was sent: closed and answered (0).
  void end_unsent(transfer& state);
  static void settle(QNetworkReply* reply, transfer& state);
  // Ends the reply: nothing more goes to the file, and it completes with
  // status 0.
  static void fail(QNetworkReply* reply, transfer& state);
  static void on_ready_read(QNetworkReply* reply, transfer& state);
  // Writes the bytes to the file; false, after ending the reply, when the
  // disk refuses them.
  static bool write_chunk(QNetworkReply* reply, transfer& state, const char* bytes, qint64 left, long long at);
  void on_download_finished(transfer& state, int status, const std::vector<Header>& headers);
  // A reply the store refused with `status`, nothing of it written: the
  // part on disk stays as it was.
  void on_download_refused(transfer& state, int status, const std::vector<Header>& headers);
  void finish_download(const std::string& path);

  std::mutex downloads_mutex;
  std::unordered_map<std::string, std::deque<download_job>> downloads;
  std::atomic<bool> stopping{false};
  // Reads the complete files whose digest decides whether they count;
  // declared last, so it waits for a read still running before anything
  // else goes.
  QThreadPool hashing;
};

}  // namespace ov
