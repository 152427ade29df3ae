/*
 * Gives minizip a set of file functions that read an archive through one 16 KB buffer.
 * openZipArchive checks the descriptor, wraps it in a Source and passes that as the opaque
 * pointer; openSource returns it as the stream, and the other callbacks work on it. Seeking just
 * moves position, so the descriptor is read when readSource needs bytes outside the buffer. The
 * Source owns the descriptor once opening has got that far, and closeSource ends both.
 */
#include "kite/foundation/ZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace kite {

namespace {

constexpr size_t kBufferBytes = 16 * 1024;

struct Source {
    int fd = -1;
    ZPOS64_T size = 0;    // the file's size when opened
    ZPOS64_T position = 0;
    ZPOS64_T bufferStart = 0;
    size_t buffered = 0;  // bytes of the file in buffer, from bufferStart
    int error = 0;
    unsigned char buffer[kBufferBytes];
};

voidpf ZCALLBACK openSource(voidpf opaque, const void*, int)
{
    return opaque;
}

// Copies from the buffer and refills it whenever position lies outside. With bytes 0 to 16383
// buffered, a read of 10 at 16380 copies 4, refills from 16384 and copies 6. A count below size
// means the end of the file or a failure, which errorSource tells apart.
uLong ZCALLBACK readSource(voidpf, voidpf stream, void* out, uLong size)
{
    auto* s = static_cast<Source*>(stream);
    auto* to = static_cast<unsigned char*>(out);
    uLong done = 0;
    while (done < size && s->position < s->size) {
        if (s->position < s->bufferStart || s->position >= s->bufferStart + s->buffered) {
            const size_t want = static_cast<size_t>(std::min<ZPOS64_T>(kBufferBytes, s->size - s->position));
            ssize_t got;
            do {
                // pread takes its own offset, so where the descriptor stood when it was handed
                // over does not matter.
                got = ::pread(s->fd, s->buffer, want, static_cast<off_t>(s->position));
            } while (got < 0 && errno == EINTR);
            // Zero bytes before s->size means the file shrank after it was opened, so it counts as
            // an I/O error, not as a normal end.
            if (got <= 0) {
                s->error = got < 0 ? errno : EIO;
                s->buffered = 0;
                break;
            }
            s->bufferStart = s->position;
            s->buffered = static_cast<size_t>(got);
        }
        const size_t offset = static_cast<size_t>(s->position - s->bufferStart);
        const size_t n = static_cast<size_t>(std::min<ZPOS64_T>(s->buffered - offset, size - done));
        std::memcpy(to + done, s->buffer + offset, n);
        done += n;
        s->position += n;
    }
    return done;
}

uLong ZCALLBACK writeSource(voidpf, voidpf, const void*, uLong)
{
    return 0;  // archives are only read
}

ZPOS64_T ZCALLBACK tellSource(voidpf, voidpf stream)
{
    return static_cast<Source*>(stream)->position;
}

// As fseek: a position past the end is allowed (reads there give nothing), one
// before the start is refused.
long ZCALLBACK seekSource(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* s = static_cast<Source*>(stream);
    ZPOS64_T base;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = s->position;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = s->size;
        break;
    default:
        return -1;
    }
    // minizip passes backward moves as the unsigned form of a negative offset.
    const ZPOS64_T target = base + offset;
    // The unsigned sum wraps as intended: from 100, a move of -30 gives 70, while from 10 it gives
    // -20 as a signed value and is refused.
    if (static_cast<int64_t>(target) < 0) {
        return -1;
    }
    s->position = target;
    return 0;
}

int ZCALLBACK closeSource(voidpf, voidpf stream)
{
    auto* s = static_cast<Source*>(stream);
    const int result = ::close(s->fd);
    delete s;
    return result;
}

int ZCALLBACK errorSource(voidpf, voidpf stream)
{
    return static_cast<Source*>(stream)->error;
}

} // namespace

unzFile openZipArchive(int fd, const char* name)
{
    if (fd < 0) {
        return nullptr;
    }
    struct stat st;
    auto* source = new (std::nothrow) Source;
    // source->fd is still -1 here and Source has no destructor, so the descriptor is closed once,
    // by the explicit close.
    if (source == nullptr || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        delete source;
        ::close(fd);
        return nullptr;
    }
    source->fd = fd;
    source->size = static_cast<ZPOS64_T>(st.st_size);
    // io starts uninitialised, so every member has to be assigned before the call.
    zlib_filefunc64_def io;
    io.zopen64_file = &openSource;
    io.zread_file = &readSource;
    io.zwrite_file = &writeSource;
    io.ztell64_file = &tellSource;
    io.zseek64_file = &seekSource;
    io.zclose_file = &closeSource;
    io.zerror_file = &errorSource;
    io.opaque = source;
    // minizip closes the source itself when the archive cannot be opened.
    return unzOpen2_64(name != nullptr ? name : "", &io);
}

} // namespace kite
