# libjpeg-turbo's classic decompression API, built from Debian's source package inside our
# build: with the cross compiler and nasm's SIMD code for Glintbox.exe, natively (clang, the
# fuzzer's sanitizers, no SIMD so that every C path is instrumented) for the fuzz build.
# Gives the target glint_jpeg: the static library and its four public headers.
include_guard(GLOBAL)
include(ExternalProject)
include(${CMAKE_SOURCE_DIR}/cmake/DebianSource.cmake)

glint_debian_source(libjpeg-turbo _jpeg_source)
set(_jpeg_build ${CMAKE_BINARY_DIR}/third-party/libjpeg-turbo)
set(_jpeg_include ${_jpeg_build}/include)
set(_jpeg_library ${_jpeg_build}/libjpeg.a)
# The target names the folder before the external build fills it.
file(MAKE_DIRECTORY ${_jpeg_include})

# The same bytes from any build folder: no folder names in the objects, and a fixed build
# string instead of today's date.
set(_jpeg_c_flags "-ffile-prefix-map=${_jpeg_source}/= -ffile-prefix-map=${_jpeg_build}/=")
set(_jpeg_args
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX=${_jpeg_build}/unused-install
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON
  # The TurboJPEG API would bring the compressor in as well.
  -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DWITH_ARITH_ENC=OFF
  -DBUILD=20230208)
if(GLINTBOX_FUZZ)
  string(APPEND _jpeg_c_flags " -fsanitize=fuzzer-no-link,address,undefined"
                              " -fno-sanitize-recover=all -fno-omit-frame-pointer")
  list(APPEND _jpeg_args -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DWITH_SIMD=OFF)
else()
  # Without nasm the SIMD code would be left out silently. nasm's --reproducible leaves its
  # version and the time out of the objects.
  list(APPEND _jpeg_args -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DREQUIRE_SIMD=ON
       "-DCMAKE_ASM_NASM_FLAGS=--reproducible")
endif()

ExternalProject_Add(libjpeg_turbo_build
  SOURCE_DIR ${_jpeg_source}
  BINARY_DIR ${_jpeg_build}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS ${_jpeg_args} "-DCMAKE_C_FLAGS=${_jpeg_c_flags}"
  # The library alone: no tools, no tests. Two jobs on these two-core machines.
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${_jpeg_build} --target jpeg-static -j2
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_jpeg_source}/jpeglib.h
                  ${_jpeg_source}/jmorecfg.h ${_jpeg_source}/jerror.h ${_jpeg_build}/jconfig.h
                  ${_jpeg_include}
  BUILD_BYPRODUCTS ${_jpeg_library}
  EXCLUDE_FROM_ALL ON
  LOG_CONFIGURE ON LOG_BUILD ON LOG_OUTPUT_ON_FAILURE ON)

add_library(glint_jpeg INTERFACE)
target_link_libraries(glint_jpeg INTERFACE ${_jpeg_library})
target_include_directories(glint_jpeg SYSTEM INTERFACE ${_jpeg_include})
add_dependencies(glint_jpeg libjpeg_turbo_build)
