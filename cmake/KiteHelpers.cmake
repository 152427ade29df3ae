# kite_library(<target> [DEPS ...]): a static library of every .cpp/.c in the
# calling folder (not recursive), with the project root as include root. A
# folder without sources yet gives an interface library with the same links.
function(kite_library target)
  cmake_parse_arguments(KL "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(APPEND _srcs ${KL_SOURCES})
  if(_srcs)
    add_library(${target} STATIC ${_srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${KL_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${KL_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY KITE_LIBRARIES ${target})
endfunction()
