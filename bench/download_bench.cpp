// Download throughput of the client against curl, both fetching one object
// (512 MiB) from the local object store in the same run, rounds alternating
// so that the machine's noise shows in the ratio rather than in one side.
// The client's download goes through the model as the application makes it:
// the file is marked remote and its cached copy removed, then downloaded
// into the cache until the model has checked it and calls it cached, while
// the UI thread is kept busy (transfer_bench_support.h). The client works
// out the MD5 it checks against the ETag from the chunks it writes, on a
// thread of its own: that shows in its CPU figure, not in its time, and what
// reading the file back for the same MD5 costs the bench is printed beside
// it. Then the same again on a machine kept busy for both sides alike.
//
// Prints one figure per line: name, value, unit.
#include "desktop/os/qt_os_io.h"
#include "support/local_service.h"
#include "transfer_bench_support.h"

namespace ov::bench {
namespace {

void check_download(const std::string& who, const std::string& path, long long size, const std::string& md5) {
  const auto [got, sum] = file_md5(path);
  if (got != size) fail(who + " wrote " + std::to_string(got) + " bytes");
  if (sum != md5) fail(who + "'s bytes have MD5 " + sum + ", the object's is " + md5);
}

int run(int argc, char** argv) {
  bench_scene scene("download-bench", argc, argv);

  // The object goes up through the model too; it is then cached.
  const auto uploaded = clock_type::now();
  scene.client.subject->post(
      [name = scene.name, source = scene.source](model& m) { m.upload_files(0, {name}, {source}, {}); });
  std::int32_t file = -1;
  state_listener::event seen;
  spin_until(
      [&] {
        if (file < 0) file = scene.client.file_id(scene.name);
        return file >= 0 && scene.client.root->first_since(file, uploaded, FileState::cached, false, seen);
      },
      "the upload");
  scene.client.settle();
  std::filesystem::remove(scene.source);
  check_download("the upload's cache copy", scene.cached, scene.size, scene.md5);
  const auto [url, token] = scene.client.object_address(scene.name);

  const std::string curl_path = scene.scratch.path() + "/curl.bin";
  client_meter meter(scene.ui);
  std::vector<double> md5_cpu;
  const auto client_round = [&] {
    // The file as another computer would list it: remote, nothing cached.
    scene.client.on_model([file](model& m) {
      m.catalogue->set_state(file, FileState::remote);
      m.notify_file_changed(file);
      return true;
    });
    std::filesystem::remove(scene.cached);
    scene.client.settle();
    meter.start();
    scene.client.subject->post([file](model& m) { m.download_selection({}, {file}); });
    spin_until([&] { return scene.client.root->first_since(file, meter.started(), FileState::cached, false, seen); },
               "the client's download");
    meter.stop(seen.at);
    scene.client.settle();
    // The bench's own check; its cost shows what a check that reads the
    // file back would add.
    const double md5_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    check_download("the client", scene.cached, scene.size, scene.md5);
    md5_cpu.push_back(cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - md5_start);
  };
  const auto curl_side = [&] {
    const curl_round round = run_curl(curl_config(url, token) + "output = " + curl_quote(curl_path) + "\n");
    check_download("curl", curl_path, scene.size, scene.md5);
    std::filesystem::remove(curl_path);
    return round;
  };
  compare_with_curl("download", scene.size, meter, client_round, curl_side);
  figure("download_client_md5_cpu_per_gib", median(md5_cpu) / (static_cast<double>(scene.size) / gib), "s/GiB");
  {
    // The same on a machine kept busy for both sides alike.
    const busy_processes busy;
    figure("download_busy_processes", static_cast<double>(busy.count()), "processes");
    compare_with_curl("download_busy", scene.size, meter, client_round, curl_side);
  }
  delete_object(url, token);
  return 0;
}

}  // namespace
}  // namespace ov::bench

int main(int argc, char** argv) {
  return bench::run_main("download_bench", [&] { return ov::bench::run(argc, argv); });
}
