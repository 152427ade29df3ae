/*
 * Holds the two function pointers through which the containers read files, so the containers need
 * not know the file utilities. Installing stores the pointers; a read calls the matching one, or
 * logs an error and returns an empty result when none is set.
 */
#include "kite/foundation/ContainerFiles.h"

#include "kite/foundation/Log.h"

#include <atomic>

namespace kite {

namespace {

std::atomic<ContainerStringReader> g_stringReader{nullptr};
std::atomic<ContainerValueVectorReader> g_valueVectorReader{nullptr};

} // namespace

void setContainerFileReaders(ContainerStringReader stringReader,
                             ContainerValueVectorReader valueVectorReader)
{
    g_stringReader.store(stringReader);
    g_valueVectorReader.store(valueVectorReader);
}

std::string readContainerFileString(const std::string& path)
{
    // Loaded once, so the pointer tested is the pointer called even if another thread swaps the
    // reader.
    ContainerStringReader reader = g_stringReader.load();
    if (reader == nullptr) {
        cpp_log("error", "no file reader installed to read %s\n", path.c_str());
        return std::string();
    }
    return reader(path);
}

ValueVector readContainerFileValueVector(const std::string& path)
{
    ContainerValueVectorReader reader = g_valueVectorReader.load();
    if (reader == nullptr) {
        cpp_log("error", "no file reader installed to read %s\n", path.c_str());
        return ValueVector();
    }
    return reader(path);
}

} // namespace kite
