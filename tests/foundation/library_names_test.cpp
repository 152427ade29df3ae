// The names of the libraries opened on first use come from the build: each
// opens the very file the build found, and that library agrees with the
// version of the headers the sources were compiled against, where it reports
// one. The libraries are opened here by name only, never linked for it.

#include "kite/foundation/LibraryNames.h"

#include <gtest/gtest.h>

#include <alsa/version.h>
#include <curl/curl.h>
#include <openssl/opensslv.h>
#include <zlib.h>

#include <cstdio>  // before jpeglib.h, which needs FILE
#include <jpeglib.h>
#include <tiffio.h>

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <string>

namespace {

template <typename Function>
Function symbol(void* handle, const char* name)
{
    return reinterpret_cast<Function>(dlsym(handle, name));
}

// The first "major.minor" in a version text; false when there is none.
bool majorMinor(const char* text, int& major, int& minor)
{
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (std::sscanf(p, "%d.%d", &major, &minor) == 2 && major >= 0 && minor >= 0) {
            return true;
        }
    }
    return false;
}

// Empty when a library of version major.minor serves code compiled for
// headers of version wantMajor.wantMinor (same major, not older), else why not.
std::string agree(int major, int minor, int wantMajor, int wantMinor)
{
    if (major == wantMajor && minor >= wantMinor) {
        return "";
    }
    return "the library is version " + std::to_string(major) + "." + std::to_string(minor) +
           ", the headers " + std::to_string(wantMajor) + "." + std::to_string(wantMinor);
}

std::string agreeText(const char* library, int wantMajor, int wantMinor)
{
    int major = 0;
    int minor = 0;
    if (!majorMinor(library, major, minor)) {
        return std::string("no version in \"") + (library != nullptr ? library : "(null)") + "\"";
    }
    return agree(major, minor, wantMajor, wantMinor);
}

// libjpeg checks the caller's version itself: a library of another version
// refuses to create a decompressor through its error exit.
struct JpegRefusal {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

std::string jpegVersion(void* handle)
{
    auto stdError = symbol<decltype(&::jpeg_std_error)>(handle, "jpeg_std_error");
    auto create = symbol<decltype(&::jpeg_CreateDecompress)>(handle, "jpeg_CreateDecompress");
    auto destroy = symbol<decltype(&::jpeg_destroy_decompress)>(handle, "jpeg_destroy_decompress");
    if (stdError == nullptr || create == nullptr || destroy == nullptr) {
        return "no decompressor functions";
    }
    jpeg_decompress_struct info{};
    JpegRefusal refusal{};
    info.err = stdError(&refusal.manager);
    refusal.manager.error_exit = [](j_common_ptr common) {
        auto* r = reinterpret_cast<JpegRefusal*>(common->err);
        r->manager.format_message(common, r->message);
        std::longjmp(r->jump, 1);
    };
    if (setjmp(refusal.jump) != 0) {
        return refusal.message;
    }
    create(&info, JPEG_LIB_VERSION, sizeof info);
    destroy(&info);
    return "";
}

// The version text the library's function answers, against the headers'.
std::string textVersion(void* handle, const char* function, int wantMajor, int wantMinor)
{
    using Version = const char* (*)();
    auto version = symbol<Version>(handle, function);
    if (version == nullptr) {
        return std::string("no ") + function;
    }
    return agreeText(version(), wantMajor, wantMinor);
}

std::string tiffVersion(void* handle)
{
    int wantMajor = 0;
    int wantMinor = 0;
    if (!majorMinor(TIFFLIB_VERSION_STR, wantMajor, wantMinor)) {
        return "no version in the headers";
    }
    return textVersion(handle, "TIFFGetVersion", wantMajor, wantMinor);
}

std::string alsaVersion(void* handle)
{
    return textVersion(handle, "snd_asoundlib_version", SND_LIB_MAJOR, SND_LIB_MINOR);
}

std::string zlibVersion(void* handle)
{
    return textVersion(handle, "zlibVersion", ZLIB_VER_MAJOR, ZLIB_VER_MINOR);
}

std::string curlVersion(void* handle)
{
    auto info = symbol<decltype(&::curl_version_info)>(handle, "curl_version_info");
    if (info == nullptr) {
        return "no curl_version_info";
    }
    const unsigned number = info(CURLVERSION_NOW)->version_num;
    return agree(int(number >> 16), int((number >> 8) & 0xff), LIBCURL_VERSION_MAJOR, LIBCURL_VERSION_MINOR);
}

std::string cryptoVersion(void* handle)
{
    // 0xMNN..... in every release since 1.1: major, then minor.
    using Number = unsigned long (*)();
    auto number = symbol<Number>(handle, "OpenSSL_version_num");
    if (number == nullptr) {
        return "no OpenSSL_version_num";
    }
    const unsigned long v = number();
    const unsigned long want = OPENSSL_VERSION_NUMBER;
    return agree(int(v >> 28), int((v >> 20) & 0xff), int(want >> 28), int((want >> 20) & 0xff));
}

std::string canonical(const char* path)
{
    char resolved[PATH_MAX];
    return realpath(path, resolved) != nullptr ? resolved : std::string("(unresolved) ") + path;
}

} // namespace

TEST(LibraryNames, EachNameOpensTheLibraryTheBuildFoundAtTheVersionOfItsHeaders)
{
    struct Case {
        const char* name;                // as the program opens it
        const char* found;               // the file the build read the name from
        const char* function;            // one the program resolves from it
        std::string (*version)(void*);   // null: the library reports no version
    };
    const Case cases[] = {
        {kite::libraries::kJpeg, KITE_SONAME_JPEG_FILE, "jpeg_read_header", jpegVersion},
        {kite::libraries::kTiff, KITE_SONAME_TIFF_FILE, "TIFFClientOpenExt", tiffVersion},
        {kite::libraries::kJxrGlue, KITE_SONAME_JXRGLUE_FILE, "PKImageDecode_Create_WMP", nullptr},
        {kite::libraries::kCrypto, KITE_SONAME_CRYPTO_FILE, "EVP_Digest", cryptoVersion},
        {kite::libraries::kCurl, KITE_SONAME_CURL_FILE, "curl_easy_perform", curlVersion},
        {kite::libraries::kOpenAL, KITE_SONAME_OPENAL_FILE, "alcOpenDevice", nullptr},
        {kite::libraries::kAlsa, KITE_SONAME_ALSA_FILE, "snd_lib_error_set_handler", alsaVersion},
        {kite::libraries::kSndfile, KITE_SONAME_SNDFILE_FILE, "sf_open_virtual", nullptr},
        {kite::libraries::kLame, KITE_SONAME_LAME_FILE, "lame_encode_buffer", nullptr},
        {kite::libraries::kX11, KITE_SONAME_X11_FILE, "XOpenDisplay", nullptr},
        {kite::libraries::kZlib, KITE_SONAME_ZLIB_FILE, "inflate", zlibVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A name, not a path: the dynamic loader's search finds it.
        EXPECT_EQ(std::string(c.name).find('/'), std::string::npos);
        void* handle = dlopen(c.name, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        link_map* map = nullptr;
        ASSERT_EQ(dlinfo(handle, RTLD_DI_LINKMAP, &map), 0) << dlerror();
        EXPECT_EQ(canonical(map->l_name), canonical(c.found));
        EXPECT_NE(dlsym(handle, c.function), nullptr) << c.function;
        if (c.version != nullptr) {
            EXPECT_EQ(c.version(handle), "");
        }
        dlclose(handle);
    }
}
