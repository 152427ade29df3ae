#pragma once
// Whole-file reads and writes for tests that work on the real file system.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kite_test {

// The file's bytes; empty when it cannot be read.
inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the file with `bytes`, creating missing parent directories first.
inline void spit(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace kite_test
