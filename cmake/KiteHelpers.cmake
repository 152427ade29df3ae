# kite_library(<target> [DEPS ...] [PRIVATE_DEPS ...]): a static library of
# every .cpp/.c in the calling folder (not recursive), with the project root as
# include root. DEPS are what the folder's headers expose (linked PUBLIC);
# PRIVATE_DEPS are used by its sources only. A folder without sources yet gives
# an interface library with the DEPS alone.
#
# The layers are held here: folders are added lowest first (the top
# CMakeLists.txt KITE_SUBSYSTEM_DIRS), so a Kite library named among the deps
# that does not exist yet sits above this one and is refused.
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
  if(_srcs)
    add_library(${target} STATIC ${_srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${KL_DEPS} PRIVATE ${KL_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${KL_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY KITE_LIBRARIES ${target})
endfunction()
