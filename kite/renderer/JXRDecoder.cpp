#include "kite/renderer/JXRDecoder.h"

#include "kite/foundation/LazyLibrary.h"
#include "kite/foundation/LibraryNames.h"
#include "kite/foundation/Log.h"
#include "kite/renderer/ImageLimits.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// Last: jxrlib's headers define macros that clash with system headers.
extern "C" {
#include <JXRGlue.h>
}

namespace kite {

namespace {

// The jxrlib functions the decode calls; the rest it reaches through the
// decoder's own function pointers. The library is opened by the first decode
// (in the game process, before the child is forked) rather than linked.
struct JXRLibrary {
    decltype(&::CreateWS_Memory) CreateWS_Memory = nullptr;
    decltype(&::CloseWS_Memory) CloseWS_Memory = nullptr;
    decltype(&::PKImageDecode_Create_WMP) PKImageDecode_Create_WMP = nullptr;
    decltype(&::PixelFormatLookup) PixelFormatLookup = nullptr;
    decltype(&::ImageStrDecTerm) ImageStrDecTerm = nullptr;
};

const JXRLibrary* loadJXRLibrary(std::string& error)
{
    // Made once and never destroyed: nothing of it runs at static destruction.
    static auto* library = new LazyLibrary<JXRLibrary>(libraries::kJxrGlue);
    return library->load(
        [](LibraryResolver& resolve, JXRLibrary& t) {
            resolve("CreateWS_Memory", t.CreateWS_Memory);
            resolve("CloseWS_Memory", t.CloseWS_Memory);
            resolve("PKImageDecode_Create_WMP", t.PKImageDecode_Create_WMP);
            resolve("PixelFormatLookup", t.PixelFormatLookup);
            resolve("ImageStrDecTerm", t.ImageStrDecTerm);
        },
        error);
}

bool decodeInThisProcess(const JXRLibrary& lib, const unsigned char* data, size_t length, JXRDecoded* out)
{
    WMPStream* stream = nullptr;
    PKImageDecode* decoder = nullptr;
    unsigned char* pixels = nullptr;
    bool ok = false;

    do {
        if (data == nullptr || out == nullptr || length == 0) {
            break;
        }
        if (lib.CreateWS_Memory(&stream, const_cast<unsigned char*>(data), length) != WMP_errSuccess) {
            stream = nullptr;
            break;
        }
        if (lib.PKImageDecode_Create_WMP(&decoder) != WMP_errSuccess) {
            decoder = nullptr;
            break;
        }
        if (decoder->Initialize(decoder, stream) != WMP_errSuccess) {
            break;
        }
        PKPixelFormatGUID guid;
        if (decoder->GetPixelFormat(decoder, &guid) != WMP_errSuccess) {
            break;
        }
        PKPixelInfo pixelInfo;
        std::memset(&pixelInfo, 0, sizeof(pixelInfo));
        pixelInfo.pGUIDPixFmt = &guid;
        if (lib.PixelFormatLookup(&pixelInfo, LOOKUP_FORWARD) != WMP_errSuccess) {
            break;
        }
        // Only 8-bit RGB layouts fit an RGBA8888 image; anything else fails.
        const size_t channels = pixelInfo.cChannel;
        const size_t bitsPerUnit = pixelInfo.cbitUnit;
        if (pixelInfo.cfColorFormat != CF_RGB || pixelInfo.bdBitDepth != BD_8
            || !((channels == 3 && (bitsPerUnit == 24 || bitsPerUnit == 32))
                 || (channels == 4 && bitsPerUnit == 32))) {
            break;
        }
        I32 width = 0;
        I32 height = 0;
        if (decoder->GetSize(decoder, &width, &height) != WMP_errSuccess || !imageSizeAllowed(width, height)) {
            break;
        }

        // The codestream's own pixel format, the whole image at full size, no
        // orientation change or post-processing; the alpha plane with it.
        decoder->WMP.wmiSCP.uAlphaMode = decoder->WMP.bHasAlpha ? 2 : 0;
        decoder->WMP.wmiI.cThumbnailWidth = size_t(width);
        decoder->WMP.wmiI.cThumbnailHeight = size_t(height);
        decoder->WMP.wmiI.bSkipFlexbits = FALSE;
        decoder->WMP.wmiI.cROILeftX = 0;
        decoder->WMP.wmiI.cROITopY = 0;
        decoder->WMP.wmiI.cROIWidth = size_t(width);
        decoder->WMP.wmiI.cROIHeight = size_t(height);
        decoder->WMP.wmiI.oOrientation = O_NONE;
        decoder->WMP.wmiI.cPostProcStrength = 0;
        decoder->WMP.wmiSCP.bVerbose = FALSE;

        const size_t unitBytes = bitsPerUnit / 8;
        const size_t pixelCount = size_t(width) * size_t(height);
        // The decoder works in 16-row macroblock strips; leave it room for a
        // whole last strip.
        const size_t paddedHeight = (size_t(height) + 15) & ~size_t(15);
        pixels = static_cast<unsigned char*>(std::calloc(size_t(width) * paddedHeight * 4, 1));
        if (pixels == nullptr) {
            break;
        }
        PKRect rect = {0, 0, width, height};
        if (decoder->Copy(decoder, &rect, pixels, U32(size_t(width) * unitBytes)) != WMP_errSuccess) {
            // jxrlib ends its decoding contexts only after the last row; a
            // decode that stops early leaves them to the caller.
            if (decoder->WMP.ctxSC != nullptr) {
                lib.ImageStrDecTerm(decoder->WMP.ctxSC);
                decoder->WMP.ctxSC = nullptr;
            }
            if (decoder->WMP.ctxSC_Alpha != nullptr) {
                lib.ImageStrDecTerm(decoder->WMP.ctxSC_Alpha);
                decoder->WMP.ctxSC_Alpha = nullptr;
            }
            break;
        }

        const bool bgr = (pixelInfo.grBit & PK_pixfmtBGR) != 0;
        if (unitBytes == 3) {
            // Widen in place from the end so no byte is read after it is written.
            for (size_t i = pixelCount; i-- > 0;) {
                const unsigned char b0 = pixels[i * 3];
                const unsigned char b1 = pixels[i * 3 + 1];
                const unsigned char b2 = pixels[i * 3 + 2];
                pixels[i * 4] = bgr ? b2 : b0;
                pixels[i * 4 + 1] = b1;
                pixels[i * 4 + 2] = bgr ? b0 : b2;
                pixels[i * 4 + 3] = 255;
            }
        } else {
            for (size_t i = 0; i < pixelCount; ++i) {
                unsigned char* p = pixels + i * 4;
                if (bgr) {
                    std::swap(p[0], p[2]);
                }
                if (channels == 3) {
                    p[3] = 255;
                }
            }
        }

        out->pixels = pixels;
        pixels = nullptr;
        out->width = int(width);
        out->height = int(height);
        out->premultiplied = (pixelInfo.grBit & PK_pixfmtPreMul) != 0;
        ok = true;
    } while (false);

    std::free(pixels);
    if (decoder != nullptr) {
        decoder->Release(&decoder);
    }
    if (stream != nullptr) {
        lib.CloseWS_Memory(&stream);
    }
    return ok;
}


// ---- running the decode in a child process ----------------------------------
//
// jxrlib does not survive every malformed codestream (it can read far out of
// bounds on hostile tile data), so the decode runs in a forked child that
// sends the pixels back through a pipe. A child that crashes, hangs or fails
// is a failed decode; the game process is never touched.

constexpr int kChildSeconds = 5;

struct WireHeader {
    int32_t width;
    int32_t height;
    int32_t premultiplied;
};

bool writeAll(int fd, const void* buffer, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

int64_t nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool readAll(int fd, void* buffer, size_t size, int64_t deadline)
{
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const int64_t left = deadline - nowMs();
        if (left <= 0) {
            return false;
        }
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, int(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;  // the child ended (or died) early
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Set only in builds that record coverage (gcc --coverage): the child ends
// with _exit, which skips the exit handlers that write the counts, so it
// writes them itself and the decode shows in the figures.
extern "C" void __gcov_dump(void) __attribute__((weak));

[[noreturn]] void endChild(int code)
{
    if (__gcov_dump != nullptr) {
        __gcov_dump();
    }
    _exit(code);
}

// Only plain system calls before the decode: the parent may have other
// threads, and any lock one of them held at fork time stays held here.
[[noreturn]] void runChild(const JXRLibrary& lib, int fd, const unsigned char* data, size_t length)
{
    // Default actions: a crash or a termination request ends this process and
    // never runs a handler inherited from the parent.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGPIPE, SIGALRM, SIGINT, SIGTERM,
                    SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) {
        std::signal(sig, SIG_DFL);
    }
    // Outlives the parent's deadline a little, so a child whose parent died
    // while it hung still ends.
    alarm(unsigned(kChildSeconds + 1));

    // The pipe moves to fd 3; every other descriptor inherited from the
    // parent (sockets, other decodes' pipes) is closed, and jxrlib's
    // diagnostics go to /dev/null instead of the parent's output.
    if (fd != 3) {
        if (::dup2(fd, 3) != 3) {
            endChild(1);
        }
        fd = 3;
    }
    ::close_range(4, ~0u, 0);
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull < 0 || ::dup2(devNull, STDOUT_FILENO) < 0 || ::dup2(devNull, STDERR_FILENO) < 0) {
        endChild(1);
    }
    if (devNull > STDERR_FILENO) {
        ::close(devNull);
    }
    JXRDecoded decoded;
    if (!decodeInThisProcess(lib, data, length, &decoded)) {
        endChild(1);
    }
    const WireHeader header{decoded.width, decoded.height, decoded.premultiplied ? 1 : 0};
    const size_t bytes = size_t(decoded.width) * size_t(decoded.height) * 4;
    if (!writeAll(fd, &header, sizeof(header)) || !writeAll(fd, decoded.pixels, bytes)) {
        endChild(1);
    }
    endChild(0);
}

} // namespace

bool decodeJXRImage(const unsigned char* data, size_t length, JXRDecoded* out)
{
    if (data == nullptr || out == nullptr || length == 0) {
        return false;
    }
    std::string error;
    const JXRLibrary* lib = loadJXRLibrary(error);
    if (lib == nullptr) {
        cpp_log("error", "Image: %s\n", error.c_str());
        return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        runChild(*lib, fds[1], data, length);
    }
    ::close(fds[1]);

    const int64_t deadline = nowMs() + int64_t(kChildSeconds) * 1000;
    bool ok = false;
    unsigned char* pixels = nullptr;
    WireHeader header{};
    if (readAll(fds[0], &header, sizeof(header), deadline) && imageSizeAllowed(header.width, header.height)) {
        const size_t bytes = size_t(header.width) * size_t(header.height) * 4;
        pixels = static_cast<unsigned char*>(std::malloc(bytes));
        ok = pixels != nullptr && readAll(fds[0], pixels, bytes, deadline);
    }
    ::close(fds[0]);

    int status = 0;
    if (!ok) {
        ::kill(pid, SIGKILL);
    }
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) {
        std::free(pixels);
        return false;
    }
    out->pixels = pixels;
    out->width = header.width;
    out->height = header.height;
    out->premultiplied = header.premultiplied != 0;
    return true;
}

} // namespace kite
