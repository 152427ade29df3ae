# Compiler flags shared by every target of the project.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
add_link_options(-rdynamic)

# Debug information goes to one .dwo file beside each object instead of into
# every program: each test program links the whole engine, and with its debug
# information inside, a build tree of them takes well over 10 GB. Debuggers
# and the sanitizers' symbolizer find the .dwo files through the program.
option(KITE_SPLIT_DWARF "Keep debug information in .dwo files beside the objects" ON)
if(KITE_SPLIT_DWARF)
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-gsplit-dwarf>)
endif()

# Link with lld where the compiler can use it: every test program links the
# whole engine, and lld links them several times faster than the default
# linker (GCC and clang both take -fuse-ld=lld).
option(KITE_LLD "Link with lld when it is installed" ON)
if(KITE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld KITE_HAVE_LLD)
  if(KITE_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
    # With split debug information the compilers also emit name tables into
    # every object (tens of MB per program); lld folds them into one smaller
    # index, which is also what lets a debugger start quickly.
    if(KITE_SPLIT_DWARF)
      add_link_options($<$<CONFIG:Debug,RelWithDebInfo>:-Wl,--gdb-index>)
    endif()
  endif()
endif()

if(KITE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  set(KITE_CRASH_GUARD OFF CACHE BOOL "" FORCE)
  set(KITE_NO_POOLS ON CACHE BOOL "" FORCE)
endif()

if(KITE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KITE_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  # The fuzz targets link every library; at -O0 the sanitizer build runs them
  # several times slower than at -O1, which keeps every sanitizer check and
  # readable stacks (frame pointers stay). Placed after the build type's flags,
  # so it wins over Debug's -O0.
  add_compile_options(-O1)
endif()

if(KITE_CRASH_GUARD)
  add_compile_definitions(KITE_CRASH_GUARD=1)
else()
  add_compile_definitions(KITE_CRASH_GUARD=0)
endif()
if(KITE_NO_POOLS)
  add_compile_definitions(KITE_NO_POOLS=1)
else()
  add_compile_definitions(KITE_NO_POOLS=0)
endif()
