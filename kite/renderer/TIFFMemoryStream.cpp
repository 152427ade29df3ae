/*
 * Lets libtiff, loaded at run time, read an image that lies in memory. open() resolves the
 * library, sets handlers and the allocation cap, and passes the source as the handle that libtiff
 * hands back to the callbacks. The source's offset is the state they share: read() and seek() move
 * it within 0..size. library() is for use after an open() has succeeded.
 */
#include "kite/renderer/TIFFMemoryStream.h"

#include "kite/foundation/LazyLibrary.h"
#include "kite/foundation/LibraryNames.h"
#include "kite/foundation/Log.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace kite::tiffmem {

namespace {

int quiet(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;  // handled: nothing printed
}

const Library* load(std::string& error)
{
    // Made once and never destroyed: nothing of it runs at static destruction.
    static auto* library = new LazyLibrary<Library>(libraries::kTiff);
    return library->load(
        [](LibraryResolver& resolve, Library& t) {
            resolve("TIFFOpenOptionsAlloc", t.TIFFOpenOptionsAlloc);
            resolve("TIFFOpenOptionsFree", t.TIFFOpenOptionsFree);
            resolve("TIFFOpenOptionsSetErrorHandlerExtR", t.TIFFOpenOptionsSetErrorHandlerExtR);
            resolve("TIFFOpenOptionsSetWarningHandlerExtR", t.TIFFOpenOptionsSetWarningHandlerExtR);
            resolve("TIFFOpenOptionsSetMaxSingleMemAlloc", t.TIFFOpenOptionsSetMaxSingleMemAlloc);
            resolve("TIFFClientOpenExt", t.TIFFClientOpenExt);
            resolve("TIFFGetField", t.TIFFGetField);
            resolve("TIFFReadRGBAImageOriented", t.TIFFReadRGBAImageOriented);
            resolve("TIFFClose", t.TIFFClose);
        },
        error);
}

} // namespace

tsize_t read(thandle_t handle, tdata_t buffer, tsize_t size)
{
    auto* src = static_cast<TIFFMemorySource*>(handle);
    // All or nothing: with size 10 and offset 4, a request for 6 bytes is met and one for 7 gives
    // 0 without moving. The offset is tested first so that the unsigned subtraction cannot wrap.
    if (size < 0 || src->offset > src->size || toff_t(size) > src->size - src->offset) {
        return 0;
    }
    std::memcpy(buffer, src->data + src->offset, size_t(size));
    src->offset += toff_t(size);
    return size;
}

tsize_t write(thandle_t, tdata_t, tsize_t)
{
    return 0;
}

toff_t seek(thandle_t handle, toff_t offset, int whence)
{
    auto* src = static_cast<TIFFMemorySource*>(handle);
    // libtiff passes signed offsets for SEEK_CUR and SEEK_END in an unsigned type.
    const int64_t delta = int64_t(offset);
    int64_t target;
    switch (whence) {
    case SEEK_SET:
        // Compared while still unsigned, so a huge absolute offset is not mistaken for a negative
        // one.
        if (offset > src->size) {
            return toff_t(-1);
        }
        target = delta;
        break;
    case SEEK_CUR:
        target = int64_t(src->offset) + delta;
        break;
    case SEEK_END:
        // With size 100, a delta of -8 leads to 92.
        target = int64_t(src->size) + delta;
        break;
    default:
        return toff_t(-1);
    }
    // Landing exactly on the end is allowed.
    if (target < 0 || uint64_t(target) > src->size) {
        return toff_t(-1);
    }
    src->offset = toff_t(target);
    return src->offset;
}

toff_t size(thandle_t handle)
{
    return static_cast<TIFFMemorySource*>(handle)->size;
}

int close(thandle_t)
{
    return 0;
}

// Zero tells libtiff there is no mapping, so it falls back to read() and seek().
int map(thandle_t, tdata_t*, toff_t*)
{
    return 0;
}

void unmap(thandle_t, tdata_t, toff_t)
{
}

TIFF* open(TIFFMemorySource* source, tmsize_t maxAlloc)
{
    std::string error;
    const Library* lib = load(error);
    if (lib == nullptr) {
        cpp_log("error", "Image: %s\n", error.c_str());
        return nullptr;
    }
    // The settings go in before the open because libtiff already parses, allocates and reports
    // during it.
    TIFFOpenOptions* options = lib->TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        return nullptr;
    }
    lib->TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    lib->TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    lib->TIFFOpenOptionsSetMaxSingleMemAlloc(options, maxAlloc);
    TIFF* tif = lib->TIFFClientOpenExt("file.tif", "r", source, read, write, seek, close, size, map, unmap, options);
    // Needed only for the open call, so it is freed whether or not that succeeded.
    lib->TIFFOpenOptionsFree(options);
    return tif;
}

const Library& library()
{
    std::string error;
    return *load(error);  // loaded by the open() that succeeded
}

} // namespace kite::tiffmem
