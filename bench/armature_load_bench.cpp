// Loading a 1 MB editor armature file synchronously through the data manager
// (read, parse, build the data objects, store them), against RapidJSON alone
// reading and parsing the same file into a document, in the same run. Each
// iteration times both and counts the heap allocations each makes (every
// malloc, calloc and realloc, operator new included); the file is unloaded
// outside the timed part, so from the second iteration on the data objects
// come from the recycling pools. "ratio" is the load's time over the
// baseline's, "alloc_ratio" its allocations over the baseline's.

#include "kite/editor-content/ArmatureDataManager.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/platform/FileUtilsLinux.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// ---- allocation counting ---------------------------------------------------------------

extern "C" {
// glibc's own names for its allocator. No header declares them, and the wrappers below need them
// to reach it without calling themselves.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);

// Constant-initialised, so it is ready for allocations made before the static constructors run,
// and atomic because other threads may allocate too.
static std::atomic<long> g_allocations{0};

// Defined in the program, this stands in for the C library's malloc across the process, so the
// loader's and RapidJSON's allocations land in one counter. There is no matching free: the blocks
// still come from glibc, whose own free can take them. A request is counted before it is tried, so
// one that fails counts as well.
void* malloc(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
// One call counts as one, whether the block grows in place, moves, or is new because `memory` is
// null.
void* realloc(void* memory, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(memory, size);
}
}

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// A version 2.0 file of about 1 MB: armatures of 30 bones with sprite
// displays, and per armature an animation of 4 movements animating every bone
// with 5 key frames.
std::string armatureFileText()
{
    std::string text = R"({"content_scale": 1.0, "armature_data": [)";
    // The file lists every armature before the first animation, while the loop makes one of each
    // per pass, so the animations gather in their own string and are joined on at the end. The
    // size test adds both and runs between passes, so the text ends on a whole armature, at or
    // past 1 MB.
    std::string animations;
    int armature = 0;
    for (; text.size() + animations.size() < 1024 * 1024; ++armature) {
        const std::string name = "armature" + std::to_string(armature);
        text += armature == 0 ? "" : ",";
        text += R"({"name": ")" + name + R"(", "version": 2.0, "bone_data": [)";
        for (int bone = 0; bone < 30; ++bone) {
            text += bone == 0 ? "" : ",";
            // Bone 0 has an empty parent and each later bone names the one before it, so the 30
            // bones form a single chain: bone29 hangs from bone28.
            text += R"({"name": "bone)" + std::to_string(bone) + R"(", "parent": ")" +
                    (bone == 0 ? std::string() : "bone" + std::to_string(bone - 1)) +
                    R"(", "x": 12.5, "y": -3.25, "z": )" + std::to_string(bone) +
                    R"(, "kX": 0.1, "kY": -0.1, "cX": 1, "cY": 1, "color": {"a": 255, "r": 200, "g": 100, "b": 50},
                    "display_data": [{"displayType": 0, "name": "part)" + std::to_string(bone) +
                    R"(.png", "skin_data": [{"x": 1.5, "y": 2.5, "cX": 1, "cY": 1, "kX": 0, "kY": 0}]}]})";
        }
        text += "]}";

        animations += armature == 0 ? "" : ",";
        animations += R"({"name": ")" + name + R"(", "mov_data": [)";
        for (int movement = 0; movement < 4; ++movement) {
            animations += movement == 0 ? "" : ",";
            animations += R"({"name": "move)" + std::to_string(movement) +
                          R"(", "dr": 40, "to": 6, "drTW": 40, "lp": true, "twE": 0, "mov_bone_data": [)";
            for (int bone = 0; bone < 30; ++bone) {
                animations += bone == 0 ? "" : ",";
                animations += R"({"name": "bone)" + std::to_string(bone) + R"(", "dl": 0, "frame_data": [)";
                for (int frame = 0; frame < 5; ++frame) {
                    animations += frame == 0 ? "" : ",";
                    // The five "fi" values are 0, 10, 20, 30 and 40, the last equal to the
                    // movement's "dr"; an animation holds 4 x 30 x 5 = 600 of these.
                    animations += R"({"fi": )" + std::to_string(frame * 10) +
                                  R"(, "x": 1.5, "y": 2, "kX": 0.2, "kY": 0.3, "cX": 1, "cY": 1, "dI": 0, "twE": 0})";
                }
                animations += "]}";
            }
            animations += "]}";
        }
        animations += "]}";
    }
    return text + R"(], "animation_data": [)" + animations + "]}";
}

struct ArmatureFile {
    std::string dir;
    std::string path;
    size_t bytes = 0;

    ArmatureFile()
    {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
        char tmpl[] = "/tmp/kite-armature-bench-XXXXXX";
        dir = mkdtemp(tmpl) ? std::string(tmpl) : std::string("/tmp");
        path = dir + "/armature.json";
        const std::string text = armatureFileText();
        bytes = text.size();
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f != nullptr) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        kite::FileUtilsLinux::registerFactory();
        kite::FileUtilsLinux::setBundleRoot(dir);
    }
    ~ArmatureFile()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_ArmatureLoadSync(benchmark::State& state)
{
    // Static because the library may call this function several times while it settles on an
    // iteration count; the file is written once. Its constructor also registers the file
    // utilities, ahead of the getInstance call below.
    static ArmatureFile file;
    kitestudio::ArmatureDataManager* manager = kitestudio::ArmatureDataManager::getInstance();
    kite::FileUtils* files = kite::FileUtils::getInstance();

    double loadTime = 0;
    double parseTime = 0;
    long loadAllocations = 0;
    long parseAllocations = 0;
    size_t armatures = 0;
    for (auto _ : state) {
        long before = g_allocations.load();
        auto t0 = Clock::now();
        manager->addArmatureFileInfo(file.path);
        loadTime += seconds(t0);
        loadAllocations += g_allocations.load() - before;
        armatures = static_cast<size_t>(manager->getArmatureDatas().size());

        before = g_allocations.load();
        t0 = Clock::now();
        {
            // The inner block ends before the clock is read, so the baseline also pays for freeing
            // the text and the document.
            const std::string text = files->getStringFromFile(file.path);
            rapidjson::Document document;
            document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
            benchmark::DoNotOptimize(document.IsObject());
        }
        parseTime += seconds(t0);
        parseAllocations += g_allocations.load() - before;

        // Both timers leave this out: the library's is paused, and t0 is set again at the top of
        // the next pass.
        state.PauseTiming();
        manager->removeArmatureFileInfo(file.path);
        cpp_log_take();
        state.ResumeTiming();
    }

    // The library's own time covers load and parse together; these counters split them, as
    // averages per iteration. The ratios use plain totals, since both sides ran the same number of
    // times.
    const double n = double(state.iterations());
    state.counters["file_kb"] = double(file.bytes) / 1024.0;
    state.counters["armatures"] = double(armatures);
    state.counters["load_ms"] = loadTime * 1e3 / n;
    state.counters["baseline_ms"] = parseTime * 1e3 / n;
    state.counters["ratio"] = loadTime / parseTime;
    state.counters["load_allocs"] = double(loadAllocations) / n;
    state.counters["baseline_allocs"] = double(parseAllocations) / n;
    state.counters["alloc_ratio"] = parseAllocations > 0 ? double(loadAllocations) / double(parseAllocations) : 0.0;
    kitestudio::ArmatureDataManager::destroyInstance();
}
BENCHMARK(BM_ArmatureLoadSync)->Unit(benchmark::kMillisecond);

} // namespace
