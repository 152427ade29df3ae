// File lookup over 10,000 names and inflation throughput against zlib's own
// one-shot uncompress on the same data.
#include "kite/foundation/ZipUtils.h"
#include "kite/platform/FileUtilsLinux.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kite;

namespace {

// Both lookup benchmarks multiply this by the iteration count to report items per second, so it
// has to equal the size of LookupTree::names.
constexpr int kNames = 10000;

// A bundle with 10,000 files in 100 folders, and an empty writable tree in
// front of it, as the client's search paths put them.
struct LookupTree {
    std::string root;
    std::vector<std::string> names;

    LookupTree()
    {
        // mkdtemp overwrites the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kite-fileutils-bench-XXXXXX";
        root = mkdtemp(tmpl) ? std::string(tmpl) + "/" : std::string("/tmp/");
        fs::create_directories(root + "writable/res");
        for (int i = 0; i < kNames; ++i) {
            // Consecutive names fall in different folders: i = 1234 gives art/d34/file1234.png,
            // and each folder ends up with 100 files.
            std::string name = "art/d" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".png";
            fs::create_directories(root + "bundle/" + fs::path(name).parent_path().string());
            // An empty file is enough, since the benchmarks resolve paths and never read contents.
            FILE* f = std::fopen((root + "bundle/" + name).c_str(), "wb");
            if (f) std::fclose(f);
            names.push_back(std::move(name));
        }
    }
    ~LookupTree()
    {
        // The error_code overload reports file system errors through ec; an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Replaces the shared instance, so a pointer returned by an earlier call must not be used
    // afterwards. The factory and bundle root are set between destroyInstance and getInstance, so
    // they are in place when the new instance is requested.
    FileUtils* freshFileUtils() const
    {
        FileUtils::destroyInstance();
        FileUtilsLinux::registerFactory();
        FileUtilsLinux::setBundleRoot(root + "bundle");
        FileUtils* fu = FileUtils::getInstance();
        // The constructor puts no files under writable/, so a name cannot resolve through either
        // of the first two entries.
        fu->setSearchPaths({root + "writable/res/", root + "writable/", ""});
        return fu;
    }
};

LookupTree& tree()
{
    static LookupTree t;  // removed from /tmp when the program ends
    return t;
}

// The same instance resolving the same 10,000 names pass after pass.
void BM_FullPathWarm(benchmark::State& state)
{
    LookupTree& t = tree();
    FileUtils* fu = t.freshFileUtils();
    // This untimed pass lets the instance see every name once, so the first timed pass is already
    // warm.
    for (const std::string& n : t.names) benchmark::DoNotOptimize(fu->fullPathForFilename(n));
    for (auto _ : state) {
        for (const std::string& n : t.names) {
            benchmark::DoNotOptimize(fu->fullPathForFilename(n));
        }
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_FullPathWarm)->Unit(benchmark::kMillisecond);

// A newly built instance (nothing remembered) for each pass over the names.
void BM_FullPathCold(benchmark::State& state)
{
    LookupTree& t = tree();
    for (auto _ : state) {
        // Replacing the instance is kept off the clock; only the lookups count.
        state.PauseTiming();
        FileUtils* fu = t.freshFileUtils();
        state.ResumeTiming();
        for (const std::string& n : t.names) {
            benchmark::DoNotOptimize(fu->fullPathForFilename(n));
        }
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_FullPathCold)->Unit(benchmark::kMillisecond);

std::vector<unsigned char> payload()
{
    // 8 MB of text-like data that compresses about 4:1.
    std::vector<unsigned char> p(8 * 1024 * 1024);
    uint32_t x = 1;
    const char* words[] = {"sprite ", "texture ", "node ", "action ", "label ", "kite ", "\n", "0123 "};
    size_t i = 0;
    while (i < p.size()) {
        // Unsigned arithmetic wraps, and the fixed start value gives the same bytes on every run.
        // The first step makes x 1015568748: its top byte is 60, and 60 & 7 = 4 picks "label ".
        x = x * 1664525u + 1013904223u;
        const char* w = words[(x >> 24) & 7];
        // Bit 13 of x decides whether the whole word has the lowest bit of each character flipped,
        // turning 's' into 'r'. The size check may cut the last word short, so p is filled
        // exactly.
        for (; *w && i < p.size(); ++w) p[i++] = static_cast<unsigned char>(*w ^ ((x >> 13) & 1));
    }
    return p;
}

// Holds one deflate result in two wrappings, so the three inflation benchmarks work on the same
// compressed data.
struct Compressed {
    std::vector<unsigned char> raw, zlibStream, ktz;
    Compressed()
    {
        raw = payload();
        // compressBound gives the worst-case size, so one compress2 call has enough room. len goes
        // in as capacity and comes back as the bytes written, hence the second resize.
        uLongf len = compressBound(raw.size());
        zlibStream.resize(len);
        compress2(zlibStream.data(), &len, raw.data(), raw.size(), Z_DEFAULT_COMPRESSION);
        zlibStream.resize(len);
        ktz = {'K', 'T', 'Z', '!', 0, 0, 0, 2, 0, 0, 0, 0};
        uint32_t n = static_cast<uint32_t>(raw.size());
        // Appends the raw size with the high byte first: 8388608 is 0x00800000, stored as 00 80 00
        // 00. That completes a 16-byte header before the zlib stream.
        for (int s = 24; s >= 0; s -= 8) ktz.push_back(static_cast<unsigned char>(n >> s));
        ktz.insert(ktz.end(), zlibStream.begin(), zlibStream.end());
    }
};

Compressed& data()
{
    static Compressed* c = new Compressed();
    return *c;
}

void BM_ZlibUncompress(benchmark::State& state)
{
    Compressed& c = data();
    std::vector<unsigned char> out(c.raw.size());
    for (auto _ : state) {
        // uncompress reads len as the capacity and overwrites it with the output size, so it is
        // set again each time. The output buffer itself is reused, while the ZipUtils benchmarks
        // free theirs in every iteration.
        uLongf len = out.size();
        uncompress(out.data(), &len, c.zlibStream.data(), c.zlibStream.size());
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput is counted in inflated bytes, not compressed ones, as in the two benchmarks
    // below.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c.raw.size()));
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

void BM_InflateMemory(benchmark::State& state)
{
    Compressed& c = data();
    for (auto _ : state) {
        unsigned char* out = nullptr;
        ssize_t n = ZipUtils::inflateMemory(c.zlibStream.data(), static_cast<ssize_t>(c.zlibStream.size()), &out);
        benchmark::DoNotOptimize(n);
        std::free(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c.raw.size()));
}
BENCHMARK(BM_InflateMemory)->Unit(benchmark::kMillisecond);

void BM_InflateKTZ(benchmark::State& state)
{
    Compressed& c = data();
    for (auto _ : state) {
        unsigned char* out = nullptr;
        int n = ZipUtils::inflateKTZBuffer(c.ktz.data(), static_cast<ssize_t>(c.ktz.size()), &out);
        benchmark::DoNotOptimize(n);
        std::free(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c.raw.size()));
}
BENCHMARK(BM_InflateKTZ)->Unit(benchmark::kMillisecond);

} // namespace
