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
  const long long size = object_size();
  scratch_folder scratch("upload-bench");
  QCoreApplication application(argc, argv);
  busy_ui_thread ui;
  const std::string data = scratch.path() + "/data";
  signed_in_model client(data);

  const std::string name = "bench-object.bin";
  const std::string source = scratch.path() + "/object.bin";
  const std::string md5 = write_object_file(source, size);
  const std::string cached = data + "/cache/content/" + upper_extension_name(md5, name);
  const auto [curl_url, token] = client.object_address("curl-object.bin");

  client_meter meter(ui);
  std::vector<double> client_seconds, client_cpu, copy_seconds, curl_seconds, curl_cpu, ratios;
  double memory = 0;
  std::int32_t file = -1;
  for (int i = 0; i < rounds(); ++i) {
    double client_time = 0, curl_time = 0;
    // Each side goes first every other round, so neither always meets a
    // colder or a busier machine.
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (i % 2 == 0)) {
        const curl_round round = run_curl(curl_config(curl_url, token) + "upload-file = " + curl_quote(source) +
                                          "\noutput = \"/dev/null\"\n");
        curl_time = round.seconds;
        curl_seconds.push_back(round.seconds);
        curl_cpu.push_back(round.cpu_seconds);
        continue;
      }
      std::filesystem::remove(cached);
      client.settle();
      meter.start();
      client.subject->post([name, source](model& m) { m.upload_files(0, {name}, {source}, {}); });
      state_listener::event answered, copied;
      spin_until(
          [&] {
            if (file < 0) file = client.file_id(name);
            return file >= 0 && client.root->first_since(file, meter.started(), FileState::uploading, true, answered);
          },
          "the client's upload");
      meter.stop(answered.at);
      spin_until([&] { return client.root->first_since(file, meter.started(), FileState::cached, false, copied); },
                 "the copy into the cache");
      client.settle();
      const std::string hash = client.on_model(
          [file = file](model& m) { return openstack::format_md5(m.catalogue->describe_file(file).hash); });
      if (hash != md5) fail("the store's ETag " + hash + " differs from the file's MD5 " + md5);
      if (file_md5(cached).second != md5) fail("the cache copy differs from the file");
      client_time = meter.seconds;
      client_seconds.push_back(meter.seconds);
      client_cpu.push_back(meter.cpu);
      copy_seconds.push_back(std::chrono::duration<double>(copied.at - answered.at).count());
      memory = std::max(memory, meter.memory_mib);
    }
    ratios.push_back(curl_time / client_time);
  }

  const double size_mib = static_cast<double>(size) / mib;
  const double size_gib = static_cast<double>(size) / gib;
  figure("upload_client_throughput", size_mib / median(client_seconds), "MiB/s");
  figure("upload_curl_throughput", size_mib / median(curl_seconds), "MiB/s");
  // The median of each round's own ratio: both sides of a round met the same
  // machine. Above 1 the client is the faster.
  figure("upload_ratio_client_to_curl", median(ratios), "ratio");
  figure("upload_client_cpu_per_gib", median(client_cpu) / size_gib, "s/GiB");
  figure("upload_curl_cpu_per_gib", median(curl_cpu) / size_gib, "s/GiB");
  figure("upload_client_peak_resident_above_start", memory, "MiB");
  figure("upload_busy_ui_idle_cpu", meter.idle_rate, "s/s");
  figure("upload_client_cache_copy", median(copy_seconds), "s");
  return 0;
}

}  // namespace
}  // namespace ov::bench

int main(int argc, char** argv) {
  try {
    return ov::bench::run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "upload_bench: %s\n", error.what());
    return 1;
  }
}
