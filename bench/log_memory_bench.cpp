// What a flood of huge tagged-log entries costs in memory when nothing takes
// the log: 300 entries a frame for 4 frames, each naming a missing file of
// 1 MiB whole (a sprite asking for it), as a call site that does not quote
// the name short would log it. The figure is the process's peak resident
// memory (VmHWM):
//  * short_MB, the baseline in the same run: the peak after the same 1,200
//    entries naming a file of a dozen bytes;
//  * huge_MB: the peak after the huge entries, above the baseline;
//  * kept_MB: the bytes of categories and texts the log held at the end;
//  * huge/short: the two peaks' ratio.
// Peaks only grow, so the baseline is taken first, once per process: the
// benchmark runs one iteration, and this program holds nothing else.

#include "kite/foundation/Log.h"

#include "ChildProcess.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kFrames = 4;
constexpr int kPerFrame = 300;

// The process's peak resident memory so far, in KiB (0 when unknown).
long peakResidentKiB()
{
    return kite::bench::statusKiB("VmHWM");
}

// Logs the frames' entries, each naming `name` followed by its number.
void logFrames(const std::string& name)
{
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int i = 0; i < kPerFrame; ++i) {
            cpp_log("error", "kite: Couldn't create texture for file:%s%d.png in TextureCache\n", name.c_str(),
                    frame * kPerFrame + i);
        }
    }
}

size_t keptBytes(const std::vector<CppLogEntry>& entries)
{
    size_t bytes = 0;
    for (const CppLogEntry& entry : entries) {
        bytes += entry.first.size() + entry.second.size();
    }
    return bytes;
}

void BM_HugeLogEntriesPeakMemory(benchmark::State& state)
{
    const std::string huge(size_t(1) << 20, 'n');
    long shortPeak = 0;
    long hugePeak = 0;
    size_t kept = 0;
    for (auto _ : state) {
        logFrames("missing");
        benchmark::DoNotOptimize(cpp_log_take());
        shortPeak = peakResidentKiB();
        logFrames(huge);
        hugePeak = peakResidentKiB();
        kept = keptBytes(cpp_log_take());
    }
    state.counters["short_MB"] = double(shortPeak) / 1024;
    state.counters["huge_MB"] = double(hugePeak - shortPeak) / 1024;
    state.counters["kept_MB"] = double(kept) / (1024 * 1024);
    state.counters["huge/short"] = shortPeak > 0 ? double(hugePeak) / double(shortPeak) : 0;
}

BENCHMARK(BM_HugeLogEntriesPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
