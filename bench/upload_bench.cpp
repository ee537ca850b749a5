// Upload throughput of the client against curl -T, both sending one local
// file (512 MiB) to the local object store in the same run, rounds
// alternating so that the machine's noise shows in the ratio rather than in
// one side. The client's upload goes through the model as the application
// makes it, while the UI thread is kept busy (transfer_bench_support.h); it
// is timed until the model calls the file cached, that is with the copy into
// the cache that an upload leaves behind, and its CPU time counts that copy
// too. How long the copy took after the store's answer is printed beside it.
// Then the same again on a machine kept busy for both sides alike.
//
// Prints one figure per line: name, value, unit.
#include "desktop/os/qt_os_io.h"
#include "services/openstack/etag.h"
#include "support/local_service.h"
#include "transfer_bench_support.h"

namespace ov::bench {
namespace {

int run(int argc, char** argv) {
  bench_scene scene("upload-bench", argc, argv);
  const auto [curl_url, token] = scene.client.object_address("curl-object.bin");

  client_meter meter(scene.ui);
  std::vector<double> copy_seconds;
  std::int32_t file = -1;
  const auto client_round = [&] {
    std::filesystem::remove(scene.cached);
    scene.client.settle();
    meter.start();
    scene.client.subject->post(
        [name = scene.name, source = scene.source](model& m) { m.upload_files(0, {name}, {source}, {}); });
    state_listener::event answered, copied;
    spin_until(
        [&] {
          if (file < 0) file = scene.client.file_id(scene.name);
          return file >= 0 && scene.client.root->first_since(file, meter.started(), FileState::cached, false, copied);
        },
        "the client's upload and its cache copy");
    meter.stop(copied.at);
    if (!scene.client.root->first_since(file, meter.started(), FileState::uploading, true, answered))
      fail("the upload never left the uploading state");
    scene.client.settle();
    const std::string hash = scene.client.on_model(
        [file = file](model& m) { return openstack::format_md5(m.catalogue->describe_file(file).hash); });
    if (hash != scene.md5) fail("the store's ETag " + hash + " differs from the file's MD5 " + scene.md5);
    if (file_md5(scene.cached).second != scene.md5) fail("the cache copy differs from the file");
    copy_seconds.push_back(std::chrono::duration<double>(copied.at - answered.at).count());
  };
  const auto curl_side = [&] {
    return run_curl(curl_config(curl_url, token) + "upload-file = " + curl_quote(scene.source) +
                    "\noutput = \"/dev/null\"\n");
  };
  compare_with_curl("upload", scene.size, meter, client_round, curl_side);
  figure("upload_client_cache_copy_after_answer", median(copy_seconds), "s");
  {
    // The same on a machine kept busy for both sides alike.
    copy_seconds.clear();
    const busy_processes busy;
    figure("upload_busy_processes", static_cast<double>(busy.count()), "processes");
    compare_with_curl("upload_busy", scene.size, meter, client_round, curl_side);
    figure("upload_busy_client_cache_copy_after_answer", median(copy_seconds), "s");
  }
  delete_object(curl_url, token);
  delete_object(scene.client.object_address(scene.name).first, token);
  return 0;
}

}  // namespace
}  // namespace ov::bench

int main(int argc, char** argv) {
  return bench::run_main("upload_bench", [&] { return ov::bench::run(argc, argv); });
}
