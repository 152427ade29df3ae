# kite_library(<target> [DEPS ...] [PRIVATE_DEPS ...]): a static library of
# every .cpp/.c in the calling folder (not recursive), with the project root as
# include root. DEPS are what the folder's headers expose (linked PUBLIC);
# PRIVATE_DEPS are used by its sources only. A folder without sources yet gives
# an interface library with the DEPS alone.
#
# Folders are added lowest first (the top CMakeLists.txt KITE_SUBSYSTEM_DIRS),
# so a Kite library named among the deps that does not exist yet sits above
# this one and is refused. What a library's files may include is read from
# these deps by scripts/check_layers.py (see kite_write_layer_graph).
function(kite_library target)
  cmake_parse_arguments(KL "" "" "DEPS;PRIVATE_DEPS;SOURCES" ${ARGN})
  foreach(dep IN LISTS KL_DEPS KL_PRIVATE_DEPS)
    if(dep MATCHES "^kite_" AND NOT TARGET ${dep})
      message(FATAL_ERROR "${target} links ${dep}, which is not below it in KITE_SUBSYSTEM_DIRS")
    endif()
  endforeach()
  file(GLOB _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(APPEND _srcs ${KL_SOURCES})
  # The folders whose files belong to this library: its own and those of any
  # extra sources.
  file(RELATIVE_PATH _folders ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(src IN LISTS KL_SOURCES)
    get_filename_component(_dir ${src} DIRECTORY)
    file(RELATIVE_PATH _dir ${PROJECT_SOURCE_DIR} ${_dir})
    list(APPEND _folders ${_dir})
  endforeach()
  list(REMOVE_DUPLICATES _folders)
  if(_srcs)
    add_library(${target} STATIC ${_srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${KL_DEPS} PRIVATE ${KL_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${KL_DEPS})
  endif()
  set_property(TARGET ${target} PROPERTY KITE_FOLDERS ${_folders})
  set_property(GLOBAL APPEND PROPERTY KITE_LIBRARIES ${target})
endfunction()

# kite_write_layer_graph(<file>): writes the Kite libraries, their folders and
# the Kite libraries each links (as the build links them, public and private),
# one line each: <library>|<folder>;...|<dependency>;...
# scripts/check_layers.py reads it.
function(kite_write_layer_graph path)
  get_property(libs GLOBAL PROPERTY KITE_LIBRARIES)
  set(text "# Kite libraries: library|folders|dependencies (written by the build)\n")
  foreach(lib IN LISTS libs)
    get_target_property(type ${lib} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(own ${lib} LINK_LIBRARIES)
      if(own)
        list(APPEND links ${own})
      endif()
    endif()
    get_target_property(exposed ${lib} INTERFACE_LINK_LIBRARIES)
    if(exposed)
      list(APPEND links ${exposed})
    endif()
    set(deps "")
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link IN_LIST libs AND NOT link STREQUAL lib)
        list(APPEND deps ${link})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES deps)
    get_target_property(folders ${lib} KITE_FOLDERS)
    list(JOIN folders ";" folders)
    list(JOIN deps ";" deps)
    string(APPEND text "${lib}|${folders}|${deps}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${path} CONTENT "${text}" @ONLY)
endfunction()
