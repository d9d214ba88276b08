# libwebp's decoder and its demuxer (for animations), from Debian's source package, compiled
# here from their sources alone without a configure step of their own: with the cross
# compiler for Glintbox.exe, natively with the fuzzer's sanitizers for the fuzz build. No
# encoder, no threads. The SSE2 code is x86-64's baseline; the SSE4.1 files are compiled for
# it and chosen at run time by libwebp's own CPU check.
# Gives the target glint_webp: the static library and its public headers (<webp/decode.h>,
# <webp/demux.h>).
include_guard(GLOBAL)
include(${CMAKE_SOURCE_DIR}/cmake/DebianSource.cmake)

glint_debian_source(libwebp _webp_source)
set(_webp ${_webp_source}/src)

set(_webp_files
  dec/alpha_dec.c dec/buffer_dec.c dec/frame_dec.c dec/idec_dec.c dec/io_dec.c dec/quant_dec.c
  dec/tree_dec.c dec/vp8_dec.c dec/vp8l_dec.c dec/webp_dec.c
  demux/anim_decode.c demux/demux.c
  dsp/alpha_processing.c dsp/cpu.c dsp/dec.c dsp/dec_clip_tables.c dsp/filters.c
  dsp/lossless.c dsp/rescaler.c dsp/upsampling.c dsp/yuv.c
  dsp/alpha_processing_sse2.c dsp/dec_sse2.c dsp/filters_sse2.c dsp/lossless_sse2.c
  dsp/rescaler_sse2.c dsp/upsampling_sse2.c dsp/yuv_sse2.c
  utils/bit_reader_utils.c utils/color_cache_utils.c utils/filters_utils.c
  utils/huffman_utils.c utils/quant_levels_dec_utils.c utils/random_utils.c
  utils/rescaler_utils.c utils/thread_utils.c utils/utils.c)
set(_webp_sse41_files dsp/alpha_processing_sse41.c dsp/dec_sse41.c dsp/lossless_sse41.c
                      dsp/upsampling_sse41.c dsp/yuv_sse41.c)
list(TRANSFORM _webp_files PREPEND ${_webp}/)
list(TRANSFORM _webp_sse41_files PREPEND ${_webp}/)
set_source_files_properties(${_webp_sse41_files} PROPERTIES COMPILE_OPTIONS -msse4.1)

add_library(glint_webp STATIC ${_webp_files} ${_webp_sse41_files})
target_include_directories(glint_webp PRIVATE ${_webp_source})
target_include_directories(glint_webp SYSTEM INTERFACE ${_webp})
target_compile_definitions(glint_webp PRIVATE WEBP_HAVE_SSE2 WEBP_HAVE_SSE41)
target_compile_options(glint_webp PRIVATE -w -ffile-prefix-map=${_webp_source}/=)
if(GLINTBOX_FUZZ)
  target_compile_options(glint_webp PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                            -fno-sanitize-recover=all -fno-omit-frame-pointer)
endif()
