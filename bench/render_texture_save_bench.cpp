// 2,000 saves of one 256 x 256 render texture queued in one update, as a
// script would queue them, on the headless llvmpipe context.
//   queue_s    the 2,000 saveToFile calls themselves (the names checked);
//   frame_s    the frame that reaches the saves (renderer->render()): what
//              the player waits for;
//   written_s  from the frame's start (after the calls) until every file is written and synced;
//   cut_s      the same saves queued again, the run then cut at once (a
//              signal): from the cut until the queue has let go;
//   baseline_s the same 2,000 saves as the frame used to make them, one after
//              another on this thread: the pixels read into an image, encoded
//              and each file replaced with its own two syncs.
// "ratio" is frame_s over baseline_s.
//
// The writable directory lives under /var/tmp (a disk, where syncing costs
// what it costs on a player's machine; /tmp is often memory); KITE_BENCH_DIR
// overrides it.

#include "kite/foundation/Log.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/ImageSaveQueue.h"
#include "kite/scene/Layer.h"
#include "kite/scene/RenderTexture.h"
#include "FrameHarness.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace kite;

namespace fs = std::filesystem;

namespace {

constexpr int kSaves = 2000;

double seconds(bench::Clock::time_point from)
{
    return std::chrono::duration<double>(bench::Clock::now() - from).count();
}

void BM_TwoThousandSavesInOneUpdate(benchmark::State& state)
{
    bench::FrameTarget target(128);
    if (!target.ok) {
        state.SkipWithError("no headless GL context");
        return;
    }
    bench::FrameRenderer frame(target.loop);
    const char* where = std::getenv("KITE_BENCH_DIR");
    std::string tmpl = std::string(where != nullptr ? where : "/var/tmp") + "/kite-save-bench-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
        state.SkipWithError("cannot make the bench's directory");
        return;
    }
    const std::string root = tmpl + "/";
    FileUtilsLinux::registerFactory();
    FileUtilsLinux::setWritableDirectory(root);

    RenderTexture* rt = RenderTexture::create(256, 256);
    rt->retain();
    LayerColor* layer = LayerColor::create(Color4B(200, 60, 20, 255), 200, 150);
    layer->retain();
    rt->beginWithClear(0, 0.2f, 0.4f, 1);
    layer->visit();
    rt->end();
    frame.get()->render();

    double queueTime = 0;
    double frameTime = 0;
    double writtenTime = 0;
    double cutTime = 0;
    double baseTime = 0;
    for (auto _ : state) {
        const auto t0 = bench::Clock::now();
        for (int i = 0; i < kSaves; ++i) {
            rt->saveToFile("q/" + std::to_string(i) + ".png");
        }
        queueTime += seconds(t0);
        const auto tf = bench::Clock::now();
        frame.get()->render();
        frameTime += seconds(tf);
        ImageSaveQueue::instance().waitUntilWritten();
        writtenTime += seconds(tf);

        for (int i = 0; i < kSaves; ++i) {
            rt->saveToFile("c/" + std::to_string(i) + ".png");
        }
        frame.get()->render();
        const auto t1 = bench::Clock::now();
        ImageSaveQueue::instance().cut();
        cutTime += seconds(t1);

        const auto t2 = bench::Clock::now();
        for (int i = 0; i < kSaves; ++i) {
            Image* image = rt->newImage(true);
            image->saveToFile(root + "b/" + std::to_string(i) + ".png", true, root);
            image->release();
        }
        baseTime += seconds(t2);

        state.PauseTiming();
        fs::remove_all(root + "q");
        fs::remove_all(root + "c");
        fs::remove_all(root + "b");
        cpp_log_take();
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    state.counters["saves"] = kSaves;
    state.counters["queue_s"] = queueTime / runs;
    state.counters["frame_s"] = frameTime / runs;
    state.counters["written_s"] = writtenTime / runs;
    state.counters["cut_s"] = cutTime / runs;
    state.counters["baseline_s"] = baseTime / runs;
    state.counters["ratio"] = frameTime / baseTime;

    layer->release();
    rt->release();
    FileUtilsLinux::setWritableDirectory("");
    fs::remove_all(root);
}
BENCHMARK(BM_TwoThousandSavesInOneUpdate)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
