// Draining a large send buffer in small sends, as the socket thread does when
// the kernel takes a few KiB at a time: 16 MiB of 4 KiB frames taken off in
// 8 KiB (or 64 KiB) pieces, each copied into a sink, until the buffer is
// empty and has given its storage back. The baseline, timed in the same
// iteration, does the least that can do the same: memcpy of the same bytes
// in the same pieces out of a plain mapping, which is then unmapped. Giving
// megabytes of touched memory back to the system is most of both. Filling
// either is not timed. "ratio" is the drain's time over the baseline's; the argument is
// the piece size.

#include "client/SendBuffer.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kTotal = 16u * 1024u * 1024u;
constexpr size_t kFrame = 4096;

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BM_DrainInSmallSends(benchmark::State& state)
{
    const size_t piece = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> frame(kFrame);
    for (size_t i = 0; i < kFrame; ++i) {
        frame[i] = static_cast<unsigned char>(i * 31);
    }
    std::vector<unsigned char> sink(piece);
    net::SendBuffer buffer;
    double drainTime = 0;
    double baseTime = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* source = static_cast<unsigned char*>(
            ::mmap(nullptr, kTotal, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (source == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            break;
        }
        for (size_t at = 0; at < kTotal; at += kFrame) {
            buffer.append(frame.data(), kFrame);
            std::memcpy(source + at, frame.data(), kFrame);
        }
        state.ResumeTiming();

        auto t0 = std::chrono::steady_clock::now();
        while (buffer.drain([&](const void* p, size_t n) {
            size_t k = n < piece ? n : piece;
            std::memcpy(sink.data(), p, k);
            benchmark::DoNotOptimize(sink.data());
            return static_cast<long>(k);
        }) > 0) {
        }
        drainTime += seconds(t0);

        t0 = std::chrono::steady_clock::now();
        for (size_t at = 0; at < kTotal; at += piece) {
            size_t k = kTotal - at < piece ? kTotal - at : piece;
            std::memcpy(sink.data(), source + at, k);
            benchmark::DoNotOptimize(sink.data());
        }
        ::munmap(source, kTotal);
        baseTime += seconds(t0);
    }
    const double n = double(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
    state.counters["drain_ms"] = drainTime * 1e3 / n;
    state.counters["baseline_ms"] = baseTime * 1e3 / n;
    state.counters["drain_MBps"] = double(kTotal) / 1e6 / (drainTime / n);
    state.counters["ratio"] = drainTime / baseTime;
}
BENCHMARK(BM_DrainInSmallSends)->Arg(8192)->Arg(65536)->Unit(benchmark::kMillisecond);

} // namespace
