# Fails when the committed class index differs from what the registrations
# give now. Run by ctest as class_index_current:
#   cmake -DTOOL=<kite-class-index> -DINDEX=<docs/classes.md> -DOUT=<temporary file> -P check_class_index.cmake
execute_process(COMMAND ${TOOL} ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kite-class-index failed (${status})")
endif()
file(READ ${OUT} fresh)
if(EXISTS ${INDEX})
  file(READ ${INDEX} committed)
else()
  set(committed "")
endif()
if(NOT fresh STREQUAL committed)
  message(FATAL_ERROR "docs/classes.md is stale: the registered script classes changed.\n"
                      "Refresh it with: cmake --build build --target class-index")
endif()
