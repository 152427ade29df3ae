// Extraction of an archive holding as many entries as one may (small files in
// 100 folders, and the folders' own entries) into the writable directory, as
// zlib.uncompress_files does it in one call on the frame.
// Each iteration also times a baseline in the same run: the same files with
// the same bytes written directly (folders made, each file opened, written
// and closed) and the file system synced once at the end. "ratio" is the
// extraction's time over the baseline's; "extract_s" is what one call holds
// the frame for.
//
// The tree lives under /var/tmp (a disk, where syncing costs what it costs
// on a player's machine; /tmp is often memory); KITE_BENCH_DIR overrides it.

#include "client/NativeModules.h"
#include "kite/foundation/Log.h"

#include <benchmark/benchmark.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name;
    std::string data;
};

std::vector<Entry> entries(unsigned long long count)
{
    std::vector<Entry> out;
    for (unsigned long long i = 0; i < count; ++i) {
        const std::string folder = "d" + std::to_string(i % 100) + "/";
        if (i < 100) {
            out.push_back({folder, ""});
        } else {
            out.push_back({folder + "f" + std::to_string(i) + ".txt", "entry " + std::to_string(i) + "\n"});
        }
    }
    return out;
}

bool makeZip(const std::string& path, const std::vector<Entry>& list)
{
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zf == nullptr) {
        return false;
    }
    bool ok = true;
    for (const Entry& e : list) {
        zip_fileinfo info{};
        ok = ok && zipOpenNewFileInZip64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                         Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
        if (ok && !e.data.empty()) {
            ok = zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())) == ZIP_OK;
        }
        ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
    }
    return zipClose(zf, nullptr) == ZIP_OK && ok;
}

void writeDirectly(const std::string& dir, const std::vector<Entry>& list)
{
    for (const Entry& e : list) {
        const std::string path = dir + e.name;
        if (e.name.back() == '/') {
            fs::create_directories(path);
            continue;
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0) {
            benchmark::DoNotOptimize(::write(fd, e.data.data(), e.data.size()));
            ::close(fd);
        }
    }
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BM_ExtractAtTheEntryLimit(benchmark::State& state)
{
    const char* where = std::getenv("KITE_BENCH_DIR");
    std::string tmpl = std::string(where != nullptr ? where : "/var/tmp") + "/kite-zip-bench-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
        state.SkipWithError("cannot make the bench's directory");
        return;
    }
    const std::string root = tmpl + "/";
    const std::vector<Entry> list = entries(kDefaultUnzipEntryLimit);
    if (!makeZip(root + "pack.zip", list)) {
        state.SkipWithError("cannot write the archive");
        fs::remove_all(root);
        return;
    }

    double extractTime = 0;
    double baseTime = 0;
    bool ok = true;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ok = unzip_to_directory(root, "pack.zip", "out/") > 0 && ok;
        extractTime += seconds(t0);

        t0 = std::chrono::steady_clock::now();
        writeDirectly(root + "direct/", list);
        baseTime += seconds(t0);

        state.PauseTiming();
        fs::remove_all(root + "out");
        fs::remove_all(root + "direct");
        cpp_log_take();
        state.ResumeTiming();
    }
    if (!ok) {
        state.SkipWithError("the extraction failed");
    }
    const double runs = double(state.iterations());
    state.counters["entries"] = double(kDefaultUnzipEntryLimit);
    state.counters["extract_s"] = extractTime / runs;
    state.counters["baseline_s"] = baseTime / runs;
    state.counters["ratio"] = extractTime / baseTime;
    fs::remove_all(root);
}
BENCHMARK(BM_ExtractAtTheEntryLimit)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
