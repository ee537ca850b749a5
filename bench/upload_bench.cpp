// Upload throughput of the client against curl -T, both sending one local
// file (512 MiB) to the local object store in the same run, rounds
// alternating so that the machine's noise shows in the ratio rather than in
// one side. The client's upload goes through the model as the application
// makes it, while the UI thread is kept busy (transfer_bench_support.h); it
// is timed until the model has the store's answer (the file leaves the
// uploading state). The copy into the cache that follows is timed on its
// own.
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
  compare_with_curl(
      "upload", scene.size, meter,
      [&] {
        std::filesystem::remove(scene.cached);
        scene.client.settle();
        meter.start();
        scene.client.subject->post(
            [name = scene.name, source = scene.source](model& m) { m.upload_files(0, {name}, {source}, {}); });
        state_listener::event answered, copied;
        spin_until(
            [&] {
              if (file < 0) file = scene.client.file_id(scene.name);
              return file >= 0 &&
                     scene.client.root->first_since(file, meter.started(), FileState::uploading, true, answered);
            },
            "the client's upload");
        meter.stop(answered.at);
        spin_until(
            [&] { return scene.client.root->first_since(file, meter.started(), FileState::cached, false, copied); },
            "the copy into the cache");
        scene.client.settle();
        const std::string hash = scene.client.on_model(
            [file = file](model& m) { return openstack::format_md5(m.catalogue->describe_file(file).hash); });
        if (hash != scene.md5) fail("the store's ETag " + hash + " differs from the file's MD5 " + scene.md5);
        if (file_md5(scene.cached).second != scene.md5) fail("the cache copy differs from the file");
        copy_seconds.push_back(std::chrono::duration<double>(copied.at - answered.at).count());
      },
      [&] {
        return run_curl(curl_config(curl_url, token) + "upload-file = " + curl_quote(scene.source) +
                        "\noutput = \"/dev/null\"\n");
      });
  delete_object(curl_url, token);
  delete_object(scene.client.object_address(scene.name).first, token);
  figure("upload_client_cache_copy", median(copy_seconds), "s");
  return 0;
}

}  // namespace
}  // namespace ov::bench

int main(int argc, char** argv) {
  return bench::run_main("upload_bench", [&] { return ov::bench::run(argc, argv); });
}
