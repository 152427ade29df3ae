// zlib.uncompress_files through the kite-client program: a run killed in the
// middle of an extraction, and the run after it; an archive whose every
// entry is refused.

#include "client_runner.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Lets a script write lines the test reads (the scripts' print writes nothing).
const char* kPrelude = R"(
local function out(...) io.write(table.concat({...}, " "), "\n") io.stdout:flush() end
)";

bool makeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    bool ok = zf != nullptr;
    for (const auto& [name, data] : entries) {
        zip_fileinfo info{};
        ok = ok && zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                         Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
        ok = ok && (data.empty() || zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK);
        ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
    }
    return zf != nullptr && zipClose(zf, nullptr) == ZIP_OK && ok;
}

// The temporary files of replacements under a directory (".NAME.tmp-PID-N").
std::vector<std::string> temporaries(const std::string& dir)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name[0] == '.' && name.find(".tmp-") != std::string::npos) {
            out.push_back(it->path().string());
        }
    }
    return out;
}

} // namespace

// A run killed while its extraction holds written files leaves every target
// with its old bytes or its whole new ones, and the next extraction into the
// folder removes the temporary files the killed run left.
TEST_F(ClientTest, TheTemporaryFilesOfAKilledExtractionGoWithTheNextOne)
{
    const int count = 2000;
    auto oldBytes = [](int i) { return "old " + std::to_string(i); };
    auto newBytes = [](int i) { return "new " + std::to_string(i) + std::string(16384, char('a' + i % 26)); };
    auto target = [](int i) { return "d" + std::to_string(i % 10) + "/f" + std::to_string(i); };
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < count; ++i) {
        entries.emplace_back(target(i), newBytes(i));
        writableFile("out/" + target(i), oldBytes(i));
    }
    ASSERT_TRUE(makeZip(writable + "big.zip", entries));
    ASSERT_TRUE(makeZip(writable + "small.zip", {{"small.txt", "small"}}));
    bundleFile("lua/main.lua", std::string(kPrelude) + R"(
        out("extracting")
        out("extracted", tostring(zlib.uncompress_files("big.zip", "out/")))
    )");

    // The client is killed as soon as a temporary file shows; should the
    // extraction end first, the run is tried again (a few times at most).
    std::vector<std::string> left;
    for (int attempt = 0; attempt < 5 && left.empty(); ++attempt) {
        ClientRun r = run({"--frames", "1"}, [this](pid_t pid, const std::function<std::string()>& output) {
            if (!waitForOutput(output, "extracting")) {
                return;
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < deadline && output().find("extracted") == std::string::npos) {
                if (!temporaries(writable + "out").empty()) {
                    kill(pid, SIGKILL);
                    return;
                }
            }
        });
        if (r.out.find("extracted") == std::string::npos) {
            left = temporaries(writable + "out");
        }
    }
    ASSERT_FALSE(left.empty()) << "no run was killed while its extraction held files";
    for (int i = 0; i < count; ++i) {
        const std::string bytes = kite_test::slurp(writable + "out/" + target(i));
        EXPECT_TRUE(bytes == oldBytes(i) || bytes == newBytes(i)) << target(i) << " holds " << bytes.size() << " bytes";
    }

    bundleFile("lua/main.lua", std::string(kPrelude) + R"(
        out("extracted", tostring(zlib.uncompress_files("small.zip", "out/")))
    )");
    ClientRun r = run({"--frames", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("extracted true"), std::string::npos) << r.out;
    EXPECT_EQ(temporaries(writable + "out"), std::vector<std::string>());
    EXPECT_EQ(kite_test::slurp(writable + "out/small.txt"), "small");
    for (int i = 0; i < count; ++i) {
        const std::string bytes = kite_test::slurp(writable + "out/" + target(i));
        EXPECT_TRUE(bytes == oldBytes(i) || bytes == newBytes(i)) << target(i);
    }
}

// An archive whose 10,000 entries all climb out of the folder: nothing is
// extracted, the answer is false, and the log gets a line for the kind of
// name refused (with the count) and one saying nothing was extracted.
TEST_F(ClientTest, AnArchiveWhoseEveryEntryIsRefusedAnswersFalseInTwoLogLines)
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 10000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "../e%05d", i);
        entries.emplace_back(name, "x");
    }
    ASSERT_TRUE(makeZip(writable + "climbing.zip", entries));
    bundleFile("lua/main.lua", std::string(kPrelude) + R"(
        LogMgr = { log = function(category, text) out("tagged", category, (text:gsub("\n$", ""))) end }
        out("answer", tostring(zlib.uncompress_files("climbing.zip", "out/")))
        system.cpp_log_progress()
    )");
    ClientRun r = run({"--frames", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nanswer false\n"), std::string::npos) << r.out.substr(0, 2000);
    EXPECT_EQ(linesWith(r.out, {"zlib.uncompress_files"}),
              (std::vector<std::string>{
                  "tagged error zlib.uncompress_files: climbing.zip: 10000 entries skipped: a \"..\" component "
                  "(first: ../e00000)",
                  "tagged error zlib.uncompress_files: climbing.zip: nothing extracted: every entry was skipped"}));
    EXPECT_FALSE(fs::exists(writable + "out"));
    EXPECT_FALSE(fs::exists(base + "/e00000"));
}
