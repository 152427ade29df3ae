# Third-party libraries, all from Debian packages (scripts/deps.sh installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)

pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLESV2 REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(JXR REQUIRED IMPORTED_TARGET libjxr)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
# Not linked: its soname only (OpenAL Soft loads it; see kite/audio/OpenALLibrary.cpp).
pkg_check_modules(ALSA REQUIRED alsa)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)

# lua-cjson: Debian ships a static archive built against the Lua 5.1 API, which
# LuaJIT provides; it is linked into the same binary as LuaJIT.
find_library(LUA_CJSON_LIB NAMES liblua5.1-cjson.a lua5.1-cjson REQUIRED)
add_library(kite_lua_cjson INTERFACE)
target_link_libraries(kite_lua_cjson INTERFACE ${LUA_CJSON_LIB} PkgConfig::LUAJIT)

# CLI11 (header only): the client's command line.
find_package(CLI11 CONFIG REQUIRED)

find_library(LAME_LIB NAMES mp3lame REQUIRED)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)

if(KITE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
  include(GoogleTest)
endif()
if(KITE_BUILD_BENCH AND NOT KITE_SANITIZE)
  find_package(benchmark REQUIRED)
endif()
