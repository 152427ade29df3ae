#pragma once
// libtiff client callbacks over a read-only buffer in memory.

#include <tiffio.h>

namespace kite {

struct TIFFMemorySource {
    const unsigned char* data;
    toff_t size;
    toff_t offset;
};

namespace tiffmem {

// Copies from the current position; 0 when the request runs past the end.
tsize_t read(thandle_t handle, tdata_t buffer, tsize_t size);
// Writing, closing and mapping do nothing.
tsize_t write(thandle_t handle, tdata_t buffer, tsize_t size);
// SEEK_SET, SEEK_CUR or SEEK_END (offset counted from the end, usually
// negative). The new position, or -1 (position unchanged) when it would fall
// outside 0..size.
toff_t seek(thandle_t handle, toff_t offset, int whence);
toff_t size(thandle_t handle);
int close(thandle_t handle);
int map(thandle_t handle, tdata_t* base, toff_t* size);
void unmap(thandle_t handle, tdata_t base, toff_t size);

// The functions of libtiff the reader calls. The library (with the codecs it
// pulls in) is opened by the first open() rather than linked.
struct Library {
    decltype(&::TIFFOpenOptionsAlloc) TIFFOpenOptionsAlloc = nullptr;
    decltype(&::TIFFOpenOptionsFree) TIFFOpenOptionsFree = nullptr;
    decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) TIFFOpenOptionsSetErrorHandlerExtR = nullptr;
    decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) TIFFOpenOptionsSetWarningHandlerExtR = nullptr;
    decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) TIFFOpenOptionsSetMaxSingleMemAlloc = nullptr;
    decltype(&::TIFFClientOpenExt) TIFFClientOpenExt = nullptr;
    decltype(&::TIFFGetField) TIFFGetField = nullptr;
    decltype(&::TIFFReadRGBAImageOriented) TIFFReadRGBAImageOriented = nullptr;
    decltype(&::TIFFClose) TIFFClose = nullptr;
};

// Opens the buffer (which must outlive the TIFF) for reading, with libtiff's
// messages silenced and single allocations capped at `maxAlloc` bytes. Null
// when it is no TIFF, or when libtiff cannot be loaded (logged; the next
// call tries again).
TIFF* open(TIFFMemorySource* source, tmsize_t maxAlloc);

// The library, once an open() has succeeded.
const Library& library();

} // namespace tiffmem
} // namespace kite
