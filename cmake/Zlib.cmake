# zlib, for every library that reads through it (libarchive, MediaInfoLib, the font cards):
# Debian's MinGW build in the exe, its own in the native fuzz build. One target for all of
# them, so that the linker is given it after every library that calls it.
if(GLINTBOX_FUZZ)
  find_package(ZLIB REQUIRED)
  set(GLINT_ZLIB_LIBRARY ${ZLIB_LIBRARY})
  set(GLINT_ZLIB_INCLUDE ${ZLIB_INCLUDE_DIRS})
else()
  set(GLINT_ZLIB_LIBRARY ${CMAKE_FIND_ROOT_PATH}/lib/libz.a)
  set(GLINT_ZLIB_INCLUDE ${CMAKE_FIND_ROOT_PATH}/include)
  if(NOT EXISTS ${GLINT_ZLIB_LIBRARY})
    message(FATAL_ERROR "${GLINT_ZLIB_LIBRARY} is missing: run tools/bootstrap.sh (libz-mingw-w64-dev)")
  endif()
endif()
if(NOT TARGET glint_zlib)
  add_library(glint_zlib UNKNOWN IMPORTED GLOBAL)
  set_target_properties(glint_zlib PROPERTIES IMPORTED_LOCATION "${GLINT_ZLIB_LIBRARY}")
endif()
