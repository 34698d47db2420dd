// Queueing for J-Pilot against a long install list: the duplicate check
// reads the list a block at a time, so its cost grows with the list's
// length and its memory does not. Targets: 1 GB/s or better for the scan,
// and no more than a few hundred kilobytes of peak memory growth for a
// list of any length.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "pipeline/install_aide.h"

namespace tavrel::bench {
namespace {

namespace fs = std::filesystem;

long PeakKilobytes() {
  rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A J-Pilot set-up in a temporary folder whose list holds `lines` paths of
// 100 bytes, the one the benchmark queues last: every queueing reads the
// whole list and writes nothing.
class CLongList {
 public:
  explicit CLongList(std::size_t lines) {
    m_root = fs::temp_directory_path() / ("tavrel-bench-" + std::to_string(getpid()));
    fs::create_directories(m_root / ".jpilot");
    std::ofstream list(m_root / ".jpilot" / "jpilot_to_install", std::ios::binary);
    for (std::size_t i = 0; i + 1 < lines; ++i) list << "/data/" << std::string(89, 'x') << (i % 10) << ".pdb\n";
    list << Queued() << "\n";
    m_bytes = static_cast<std::int64_t>(list.tellp());
  }
  ~CLongList() { fs::remove_all(m_root); }

  std::string Queued() const { return "/data/the-one-sent-again.pdb"; }
  InstallEnvironment Environment() const { return {m_root.string(), m_root.string(), (m_root / "data").string()}; }
  std::int64_t Bytes() const { return m_bytes; }

 private:
  fs::path m_root;
  std::int64_t m_bytes = 0;
};

void BM_QueueAgainstLongJPilotList(benchmark::State& state) {
  const CLongList list(static_cast<std::size_t>(state.range(0)));
  CInstallAide aide(list.Environment());
  const HotSyncUser user = aide.Users().at(0);
  const long before = PeakKilobytes();
  for (auto _ : state) {
    if (!aide.QueueInstall(user, list.Queued())) state.SkipWithError("queueing failed");
  }
  state.SetBytesProcessed(state.iterations() * list.Bytes());
  state.counters["peak_growth_kB"] = static_cast<double>(PeakKilobytes() - before);
}
BENCHMARK(BM_QueueAgainstLongJPilotList)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrel::bench
