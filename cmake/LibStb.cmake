# stb_image from Debian's source package (libstb), compiled once by src/picture/StbImage.c with
# only the readers that we use. Gives the target glint_stb: the library and <stb_image.h>.
include_guard(GLOBAL)
include(${CMAKE_SOURCE_DIR}/cmake/DebianSource.cmake)

glint_debian_source(libstb _stb_source)
add_library(glint_stb STATIC ${CMAKE_SOURCE_DIR}/src/picture/StbImage.c)
target_include_directories(glint_stb SYSTEM PUBLIC ${_stb_source})
target_compile_options(glint_stb PRIVATE -w -ffile-prefix-map=${_stb_source}/=)
if(GLINTBOX_FUZZ)
  target_compile_options(glint_stb PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                           -fno-sanitize-recover=all -fno-omit-frame-pointer)
endif()
