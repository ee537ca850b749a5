// Download throughput of the client against curl, both fetching one object
// (512 MiB) from the local object store in the same run, rounds alternating
// so that the machine's noise shows in the ratio rather than in one side.
// The client's download goes through the model as the application makes it:
// the file is marked remote and its cached copy removed, then downloaded
// into the cache until the model has checked it and calls it cached, while
// the UI thread is kept busy (transfer_bench_support.h). The client reads
// every byte back for the MD5 it checks against the ETag, on a thread of its
// own: that shows in its CPU figure, not in its time, and the same read and
// MD5 done by the bench is printed beside it.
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
  const long long size = object_size();
  scratch_folder scratch("download-bench");
  QCoreApplication application(argc, argv);
  busy_ui_thread ui;
  const std::string data = scratch.path() + "/data";
  signed_in_model client(data);

  // The object goes up through the model too; it is then cached.
  const std::string name = "bench-object.bin";
  const std::string source = scratch.path() + "/object.bin";
  const std::string md5 = write_object_file(source, size);
  const auto uploaded = clock_type::now();
  client.subject->post([name, source](model& m) { m.upload_files(0, {name}, {source}, {}); });
  std::int32_t file = -1;
  state_listener::event seen;
  spin_until(
      [&] {
        if (file < 0) file = client.file_id(name);
        return file >= 0 && client.root->first_since(file, uploaded, FileState::cached, false, seen);
      },
      "the upload");
  client.settle();
  std::filesystem::remove(source);
  const std::string cached = data + "/cache/content/" + upper_extension_name(md5, name);
  check_download("the upload's cache copy", cached, size, md5);
  const auto [url, token] = client.object_address(name);

  const std::string curl_path = scratch.path() + "/curl.bin";
  client_meter meter(ui);
  std::vector<double> client_seconds, client_cpu, client_md5_cpu, curl_seconds, curl_cpu, ratios;
  double memory = 0;
  for (int i = 0; i < rounds(); ++i) {
    double client_time = 0, curl_time = 0;
    // Each side goes first every other round, so neither always meets a
    // colder or a busier machine.
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (i % 2 == 0)) {
        const curl_round round = run_curl(curl_config(url, token) + "output = " + curl_quote(curl_path) + "\n");
        check_download("curl", curl_path, size, md5);
        std::filesystem::remove(curl_path);
        curl_time = round.seconds;
        curl_seconds.push_back(round.seconds);
        curl_cpu.push_back(round.cpu_seconds);
        continue;
      }
      // The file as another computer would list it: remote, nothing cached.
      client.on_model([file](model& m) {
        m.catalogue->set_state(file, FileState::remote);
        m.notify_file_changed(file);
        return true;
      });
      std::filesystem::remove(cached);
      client.settle();
      meter.start();
      client.subject->post([file](model& m) { m.download_selection({}, {file}); });
      spin_until([&] { return client.root->first_since(file, meter.started(), FileState::cached, false, seen); },
                 "the client's download");
      meter.stop(seen.at);
      client.settle();
      // The same read and MD5 as the client's own check, to show what the
      // client spends beside it.
      const double md5_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
      check_download("the client", cached, size, md5);
      client_md5_cpu.push_back(cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - md5_start);
      client_time = meter.seconds;
      client_seconds.push_back(meter.seconds);
      client_cpu.push_back(meter.cpu);
      memory = std::max(memory, meter.memory_mib);
    }
    ratios.push_back(curl_time / client_time);
  }

  const double size_mib = static_cast<double>(size) / mib;
  const double size_gib = static_cast<double>(size) / gib;
  figure("download_client_throughput", size_mib / median(client_seconds), "MiB/s");
  figure("download_curl_throughput", size_mib / median(curl_seconds), "MiB/s");
  // The median of each round's own ratio: both sides of a round met the same
  // machine. Above 1 the client is the faster.
  figure("download_ratio_client_to_curl", median(ratios), "ratio");
  figure("download_client_cpu_per_gib", median(client_cpu) / size_gib, "s/GiB");
  figure("download_client_md5_cpu_per_gib", median(client_md5_cpu) / size_gib, "s/GiB");
  figure("download_curl_cpu_per_gib", median(curl_cpu) / size_gib, "s/GiB");
  figure("download_client_peak_resident_above_start", memory, "MiB");
  figure("download_busy_ui_idle_cpu", meter.idle_rate, "s/s");
  return 0;
}

}  // namespace
}  // namespace ov::bench

int main(int argc, char** argv) {
  try {
    return ov::bench::run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "download_bench: %s\n", error.what());
    return 1;
  }
}
