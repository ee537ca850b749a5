// Deleting a folder of 10,000 objects (its files and its marker) on the local
// object store: through the model over the real desktop OS layer, as the
// application deletes a selected folder, timed from the delete until the
// folder's row goes; beside it curl sending the same DELETEs, six at a time
// over kept-alive connections as the client's transport does, in the same
// run, rounds alternating which side goes first. The UI thread is kept as
// busy as the application's (transfer_bench_support.h). Then the same again
// on a machine kept busy for both sides alike.
//
// The folder is filled anew before each side's turn, through the store's
// archive extraction, and that is not timed. Prints one figure per line:
// name, value, unit. $KELVO_BENCH_ROUNDS sets the rounds (default 3).
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "desktop/os/qt_os_io.h"
#include "support/archive_upload.h"
#include "support/http_client.h"
#include "support/local_service.h"
#include "support/setup_retry.h"
#include "transfer_bench_support.h"

namespace ov::bench {
namespace {

const int file_count = ::bench::sized(10000, 20);
const std::string folder = "Folder";

// The folder's marker and its files, as one listing names them.
std::vector<std::string> object_names() {
  std::vector<std::string> names{folder + "/"};
  char buffer[32];
  for (int i = 0; i < file_count; ++i) {
    std::snprintf(buffer, sizeof buffer, "/IMG_%05d.jpg", i);
    names.push_back(folder + buffer);
  }
  return names;
}

class store {
 public:
  store() : user_(service_.create_user()) {
    const auto reply = service_.identity_sign_in(user_.email, user_.password);
    token_ = test::local_service::string_member(reply.body, "id");
    if (reply.status != 200 || token_.empty()) fail("signing in: HTTP " + std::to_string(reply.status) + reply.error);
    container_url_ = user_.storage_url + "/" + test::http_client::encode(user_.container);
  }
  const test::local_service::user& user() const { return user_; }

  void fill(const std::vector<std::string>& names) {
    std::vector<test::archive_entry> objects;
    for (const auto& name : names) objects.emplace_back(name, name.back() == '/' ? "" : "a small object");
    if (const std::string failure = test::upload_archives(container_url_, token_, objects); !failure.empty()) {
      fail("filling the folder: " + failure);
    }
    if (object_count() != static_cast<long long>(names.size())) fail("the folder was not filled");
  }

  long long object_count() const {
    const auto reply = test::setup_send("HEAD", container_url_, {{"X-Auth-Token", token_}});
    const std::string count = reply.header("X-Container-Object-Count");
    return reply.status / 100 == 2 && !count.empty() ? std::stoll(count) : -1;
  }

  // One curl, six requests at a time, each of them one DELETE.
  std::string curl_deletes(const std::vector<std::string>& names) const {
    std::string config = "parallel\nparallel-max = 6\nno-progress-meter\nrequest = \"DELETE\"\nheader = " +
                         curl_quote("X-Auth-Token: " + token_) + "\n";
    for (const auto& name : names) {
      config += "url = " + curl_quote(container_url_ + "/" + object_path(name)) + "\noutput = \"/dev/null\"\n";
    }
    return config;
  }

 private:
  static std::string object_path(const std::string& name) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t slash; (slash = name.find('/', from)) != std::string::npos; from = slash + 1) {
      out += test::http_client::encode(name.substr(from, slash - from)) + "/";
    }
    return out + test::http_client::encode(name.substr(from));
  }

  test::local_service service_;
  test::local_service::user user_;
  std::string token_;
  std::string container_url_;
};

struct side_figures {
  std::vector<double> seconds, cpu;
};

void measure(const std::string& name, store& objects, const std::string& scratch, client_meter& meter) {
  const std::vector<std::string> names = object_names();
  side_figures client, curl;
  std::vector<double> ratios;
  const auto client_round = [&](int round) {
    objects.fill(names);
    signed_in_model app(scratch + "/" + name + "-" + std::to_string(round), objects.user());
    const std::int32_t f =
        app.on_model([](model& m) { return m.catalogue ? m.catalogue->split_path(folder + "/").first : -1; });
    if (f <= 0) fail("the folder is not in the catalogue");
    meter.start();
    app.subject->post_delete_selection({f}, {});
    clock_type::time_point gone;
    spin_until([&] { return app.root->folder_removed(f, gone); }, "the client's delete");
    meter.stop(gone);
    app.settle();
    client.seconds.push_back(meter.seconds);
    client.cpu.push_back(meter.cpu);
  };
  const auto curl_round = [&] {
    objects.fill(names);
    const auto run = run_curl(objects.curl_deletes(names));
    curl.seconds.push_back(run.seconds);
    curl.cpu.push_back(run.cpu_seconds);
  };
  for (int i = 0; i < ::bench::rounds(3); ++i) {
    if (i % 2 == 0) {
      client_round(i);
      curl_round();
    } else {
      curl_round();
      client_round(i);
    }
    if (objects.object_count() != 0) fail("objects were left on the store");
    ratios.push_back(client.seconds.back() / curl.seconds.back());
  }
  figure(name + "_client_s", median(client.seconds), "s");
  figure(name + "_curl_s", median(curl.seconds), "s");
  // The median of each round's own ratio: both sides of a round met the
  // same machine. Above 1 the client is the slower.
  figure(name + "_ratio", median(ratios), "ratio");
  figure(name + "_client_cpu_s", median(client.cpu), "s");
  figure(name + "_curl_cpu_s", median(curl.cpu), "s");
  figure(name + "_load_average", load_average(), "processes");
}

int run(int argc, char** argv) {
  scratch_folder scratch("folder-delete-bench");
  QCoreApplication application(argc, argv);
  busy_ui_thread ui;
  client_meter meter(ui);
  store objects;
  figure("folder_delete_10k_objects", file_count + 1, "objects");
  measure("folder_delete_10k", objects, scratch.path(), meter);
  {
    const busy_processes busy;
    figure("folder_delete_10k_busy_processes", static_cast<double>(busy.count()), "processes");
    measure("folder_delete_10k_busy", objects, scratch.path(), meter);
  }
  return 0;
}

}  // namespace
}  // namespace ov::bench

int main(int argc, char** argv) {
  return bench::run_main("folder_delete_bench", [&] { return ov::bench::run(argc, argv); });
}
