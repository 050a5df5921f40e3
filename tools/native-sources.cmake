# native-sources.cmake: the native library's sources for the CMake builds
# (the C++ suite, the fuzz targets, the benchmarks), read from the object
# lists of src/Makevars, so that those builds and the package compile one
# list: a source missing from Makevars is missing from them too, and fails
# there instead of only in the installed package.
#
#   include(${CMAKE_CURRENT_LIST_DIR}/../tools/native-sources.cmake)
#   sorvane_native_sources(SOURCES ${SRC})
#
# sets SOURCES to the .cpp file of every object Makevars names, except those
# that need R itself (init.cpp, long_double.cpp and the entry.cpp of each
# subsystem: the registration and the routines R calls), and makes CMake
# configure anew when Makevars changes.
function(sorvane_native_sources out src)
  file(READ ${src}/Makevars text)
  string(REGEX REPLACE "\\\\\n" " " text "${text}")
  string(REGEX MATCHALL "[A-Za-z0-9_./-]+\\.o" objects "${text}")
  list(REMOVE_DUPLICATES objects)
  set(sources "")
  foreach(object ${objects})
    string(REGEX REPLACE "\\.o$" ".cpp" source ${object})
    if(NOT source MATCHES "^(init|long_double)\\.cpp$" AND NOT source MATCHES "(^|/)entry\\.cpp$")
      if(NOT EXISTS ${src}/${source})
        message(FATAL_ERROR "src/Makevars names ${object}, but there is no src/${source}")
      endif()
      list(APPEND sources ${src}/${source})
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src}/Makevars)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
