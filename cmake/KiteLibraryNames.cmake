# The libraries the program opens on first use rather than links. Each is
# opened by its soname, read here from the very file the find step above found
# (the one whose headers the sources are compiled against), and written into a
# generated header: a system whose packages carry another version of a library
# gets the name of that version, not a name fixed in the sources.
#
# The header is <build>/generated/kite/foundation/LibraryNames.h, seen by
# every library that links kite_foundation.

# The objdump of the toolchain (GNU or LLVM: both print "SONAME <name>" among
# a file's private headers).
if(CMAKE_OBJDUMP)
  set(KITE_OBJDUMP ${CMAKE_OBJDUMP})
else()
  find_program(KITE_OBJDUMP NAMES objdump llvm-objdump REQUIRED)
endif()

# kite_soname(<var> <link-name> <file>...): sets <var> (in the caller) to the
# soname of the shared library lib<link-name>.so among the files (a find
# step's result, which may name several libraries), and <var>_FILE to that
# file; <var> joins the global list KITE_SONAMES. Fails the configuration when
# none of the files is that library or it records no soname.
function(kite_soname var link_name)
  set(found "")
  foreach(file IN LISTS ARGN)
    get_filename_component(file_name ${file} NAME)
    if(file_name MATCHES "^lib${link_name}\\.so(\\.|$)")
      set(found ${file})
      break()
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "kite_soname: no shared library lib${link_name}.so among: ${ARGN}")
  endif()
  execute_process(COMMAND ${KITE_OBJDUMP} -p ${found}
                  OUTPUT_VARIABLE headers ERROR_VARIABLE failure RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "kite_soname: ${KITE_OBJDUMP} -p ${found} failed: ${failure}")
  endif()
  if(NOT headers MATCHES "\n[ \t]*SONAME[ \t]+([^ \t\r\n]+)")
    message(FATAL_ERROR "kite_soname: ${found} records no soname")
  endif()
  set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${var}_FILE ${found} PARENT_SCOPE)
  set_property(GLOBAL APPEND PROPERTY KITE_SONAMES ${var})
  # A library replaced by another version configures the build again.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${found})
  message(STATUS "Soname of ${found}: ${CMAKE_MATCH_1}")
endfunction()

kite_soname(KITE_SONAME_JPEG jpeg ${JPEG_LINK_LIBRARIES})
kite_soname(KITE_SONAME_TIFF tiff ${TIFF_LINK_LIBRARIES})
kite_soname(KITE_SONAME_JXRGLUE jxrglue ${JXR_LINK_LIBRARIES})
kite_soname(KITE_SONAME_CRYPTO crypto ${OPENSSL_LINK_LIBRARIES})
kite_soname(KITE_SONAME_CURL curl ${CURL_LINK_LIBRARIES})
kite_soname(KITE_SONAME_OPENAL openal ${OPENAL_LINK_LIBRARIES})
kite_soname(KITE_SONAME_ALSA asound ${ALSA_LINK_LIBRARIES})
kite_soname(KITE_SONAME_SNDFILE sndfile ${SNDFILE_LINK_LIBRARIES})
kite_soname(KITE_SONAME_LAME mp3lame ${LAME_LIB})
kite_soname(KITE_SONAME_X11 X11 ${X11_LINK_LIBRARIES})
kite_soname(KITE_SONAME_ZLIB z ${ZLIB_LIBRARIES})

set(KITE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/LibraryNames.h.in
               ${KITE_GENERATED_DIR}/kite/foundation/LibraryNames.h @ONLY)
