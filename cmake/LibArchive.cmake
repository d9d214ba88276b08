# libarchive's reading, with the compression libraries it reads through, from Debian's
# source packages inside our build: with the cross compiler for Glintbox.exe, natively
# (clang, the fuzzer's sanitizers) for the fuzz build. zlib is Debian's MinGW package
# (libz-mingw-w64-dev) in the cross build and Debian's own (zlib1g-dev) in the native one.
# bzip2, lz4, zstd and liblzma are compiled here from their decoding sources alone, without a
# configure step of their own; libarchive's own CMake build configures it (its config.h for
# this compiler, told where they are), and its reading sources are compiled here.
# Gives the target glint_libarchive: the static libraries and libarchive's two public headers.
include_guard(GLOBAL)
include(ExternalProject)
include(${CMAKE_SOURCE_DIR}/cmake/DebianSource.cmake)

glint_debian_source(bzip2 _bz2_source)
glint_debian_source(lz4 _lz4_source)
glint_debian_source(libzstd _zstd_source)
glint_debian_source(xz-utils _xz_source)
glint_debian_source(libarchive _la_source)

set(_third_party_flags -w)
if(GLINTBOX_FUZZ)
  list(APPEND _third_party_flags -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=all -fno-omit-frame-pointer)
else()
  list(APPEND _third_party_flags "-ffile-prefix-map=${CMAKE_BINARY_DIR}/third-party/=")
endif()

# liblzma 5.4.1 adds zero to a null pointer (harmless, and gone from later releases); the
# fuzz build would stop there on every .xz, so that one check is left out of their code.
set(_third_party_compile_flags ${_third_party_flags})
if(GLINTBOX_FUZZ)
  list(APPEND _third_party_compile_flags -fno-sanitize=pointer-overflow)
endif()

# glint_decoding_library(NAME SOURCE_DIR FILES... ) with the flags shared by them all.
function(glint_decoding_library name dir)
  list(TRANSFORM ARGN PREPEND ${dir}/)
  add_library(${name} STATIC ${ARGN})
  target_compile_options(${name} PRIVATE ${_third_party_compile_flags} -ffile-prefix-map=${dir}/=)
  set_target_properties(${name} PROPERTIES C_VISIBILITY_PRESET default)
endfunction()

# bzlib.h declares function pointers for a DLL loaded by hand unless BZ_EXPORT is defined.
glint_decoding_library(glint_bz2 ${_bz2_source}
  blocksort.c huffman.c crctable.c randtable.c compress.c decompress.c bzlib.c)
target_compile_definitions(glint_bz2 PUBLIC BZ_EXPORT)
target_include_directories(glint_bz2 SYSTEM PUBLIC ${_bz2_source})

glint_decoding_library(glint_lz4 ${_lz4_source}/lib lz4.c lz4hc.c lz4frame.c xxhash.c)
target_include_directories(glint_lz4 SYSTEM PUBLIC ${_lz4_source}/lib)

glint_decoding_library(glint_zstd ${_zstd_source}/lib
  common/debug.c common/entropy_common.c common/error_private.c common/fse_decompress.c
  common/pool.c common/threading.c common/xxhash.c common/zstd_common.c
  decompress/huf_decompress.c decompress/zstd_ddict.c decompress/zstd_decompress.c
  decompress/zstd_decompress_block.c)
# The C decoder alone: no hand-written assembly, no legacy formats, no threads.
target_compile_definitions(glint_zstd PRIVATE ZSTD_DISABLE_ASM ZSTD_LEGACY_SUPPORT=0)
target_include_directories(glint_zstd SYSTEM PUBLIC ${_zstd_source}/lib)

set(_lzma ${_xz_source}/src/liblzma)
glint_decoding_library(glint_lzma ${_lzma}
  common/alone_decoder.c common/auto_decoder.c common/block_buffer_decoder.c
  common/block_decoder.c common/block_header_decoder.c common/block_util.c common/common.c
  common/easy_decoder_memusage.c common/file_info.c common/filter_buffer_decoder.c
  common/filter_common.c common/filter_decoder.c common/filter_flags_decoder.c common/index.c
  common/index_decoder.c common/index_hash.c common/lzip_decoder.c
  common/microlzma_decoder.c common/stream_buffer_decoder.c common/stream_decoder.c
  common/stream_flags_common.c common/stream_flags_decoder.c common/vli_decoder.c
  common/vli_size.c
  check/check.c check/crc32_fast.c check/crc32_table.c check/crc64_fast.c check/crc64_table.c
  check/sha256.c
  lz/lz_decoder.c lzma/lzma_decoder.c lzma/lzma2_decoder.c
  delta/delta_common.c delta/delta_decoder.c
  simple/simple_coder.c simple/simple_decoder.c simple/arm.c simple/arm64.c
  simple/armthumb.c simple/ia64.c simple/powerpc.c simple/sparc.c simple/x86.c)
# The decoders only, as xz's own CMake build defines them, without threads.
target_compile_definitions(glint_lzma PRIVATE
  HAVE_CHECK_CRC32 HAVE_CHECK_CRC64 HAVE_CHECK_SHA256 HAVE_DECODERS HAVE_DECODER_ARM
  HAVE_DECODER_ARMTHUMB HAVE_DECODER_ARM64 HAVE_DECODER_DELTA HAVE_DECODER_IA64
  HAVE_DECODER_LZMA1 HAVE_DECODER_LZMA2 HAVE_DECODER_POWERPC HAVE_DECODER_SPARC
  HAVE_DECODER_X86 HAVE_LZIP_DECODER HAVE_STDBOOL_H HAVE__BOOL HAVE_STDINT_H HAVE_INTTYPES_H)
target_compile_definitions(glint_lzma PUBLIC LZMA_API_STATIC)
target_include_directories(glint_lzma PRIVATE ${_lzma}/common ${_lzma}/check ${_lzma}/lz
  ${_lzma}/rangecoder ${_lzma}/lzma ${_lzma}/delta ${_lzma}/simple ${_xz_source}/src/common)
target_include_directories(glint_lzma SYSTEM PUBLIC ${_lzma}/api)

include(${CMAKE_SOURCE_DIR}/cmake/Zlib.cmake)
set(_zlib_library ${GLINT_ZLIB_LIBRARY})
set(_zlib_include ${GLINT_ZLIB_INCLUDE})

set(_la_build ${CMAKE_BINARY_DIR}/third-party/libarchive)
list(JOIN _third_party_flags " " _la_c_flags)
string(APPEND _la_c_flags " -DBZ_EXPORT")
set(_la_args
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX=${_la_build}/unused-install
  # Reading only: no programs, no tests, no regular expressions (for matching names when
  # extracting), and none of the libraries that only writers,
  # encryption, ACLs, extended attributes, XML (xar) or character sets would want.
  -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF -DENABLE_INSTALL=OFF
  -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_CNG=OFF
  -DENABLE_LIBB2=OFF -DENABLE_LZO=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF
  -DENABLE_PCREPOSIX=OFF -DENABLE_LIBGCC=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF
  -DENABLE_ICONV=OFF -DENABLE_WERROR=OFF -DPOSIX_REGEX_LIB=NONE
  -DZLIB_LIBRARY=${_zlib_library} -DZLIB_INCLUDE_DIR=${_zlib_include}
  -DBZIP2_LIBRARIES=$<TARGET_FILE:glint_bz2> -DBZIP2_LIBRARY_RELEASE=$<TARGET_FILE:glint_bz2>
  -DBZIP2_INCLUDE_DIR=${_bz2_source}
  -DLZ4_LIBRARY=$<TARGET_FILE:glint_lz4> -DLZ4_INCLUDE_DIR=${_lz4_source}/lib
  -DZSTD_LIBRARY=$<TARGET_FILE:glint_zstd> -DZSTD_INCLUDE_DIR=${_zstd_source}/lib
  -DLIBLZMA_LIBRARY=$<TARGET_FILE:glint_lzma> -DLIBLZMA_INCLUDE_DIR=${_lzma}/api
  # The decoders alone are built: CMake's search for liblzma would miss the encoders.
  -DLIBLZMA_HAS_AUTO_DECODER=ON -DLIBLZMA_HAS_EASY_ENCODER=ON -DLIBLZMA_HAS_LZMA_PRESET=ON
  # Debian's MinGW zlib is not built for WINAPI calls: said here, since a cross build cannot
  # run the program that would ask it (the answer counts only for the library named).
  -DZLIB_WINAPI=OFF -DZLIB_WINAPI_WITH_LIB=${_zlib_library})
if(GLINTBOX_FUZZ)
  list(APPEND _la_args -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER})
else()
  # Our toolchain runs test programs under Wine; libarchive's configure is told the answers
  # instead (above), so that it needs no Wine session.
  set(_la_toolchain ${CMAKE_BINARY_DIR}/third-party/libarchive-toolchain.cmake)
  file(WRITE ${_la_toolchain} "include(${CMAKE_TOOLCHAIN_FILE})\nunset(CMAKE_CROSSCOMPILING_EMULATOR)\n")
  list(APPEND _la_args -DCMAKE_TOOLCHAIN_FILE=${_la_toolchain})
endif()

# libarchive's own configure writes its config.h for this compiler; nothing of it is built
# there.
ExternalProject_Add(libarchive_build
  SOURCE_DIR ${_la_source}
  BINARY_DIR ${_la_build}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS ${_la_args} "-DCMAKE_C_FLAGS=${_la_c_flags}"
  BUILD_COMMAND ""
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${_la_build}/config.h
  DEPENDS glint_bz2 glint_lz4 glint_zstd glint_lzma
  EXCLUDE_FROM_ALL ON
  LOG_CONFIGURE ON LOG_OUTPUT_ON_FAILURE ON)

# What reading needs, and only that: the readers of the formats and filters we use, and
# what they stand on. No writers, no disk access, no outside programs.
set(_la ${_la_source}/libarchive)
set(_la_files
  archive_acl.c archive_blake2s_ref.c archive_blake2sp_ref.c archive_check_magic.c
  archive_cmdline.c archive_cryptor.c archive_digest.c archive_entry.c archive_entry_sparse.c
  archive_entry_stat.c archive_entry_xattr.c archive_hmac.c archive_options.c
  archive_ppmd7.c archive_ppmd8.c archive_random.c archive_rb.c archive_read.c
  archive_read_add_passphrase.c archive_read_open_memory.c archive_read_set_options.c
  archive_read_support_filter_bzip2.c archive_read_support_filter_compress.c
  archive_read_support_filter_gzip.c archive_read_support_filter_lz4.c
  archive_read_support_filter_none.c archive_read_support_filter_program.c
  archive_read_support_filter_xz.c archive_read_support_filter_zstd.c
  archive_read_support_format_7zip.c archive_read_support_format_ar.c
  archive_read_support_format_cab.c archive_read_support_format_cpio.c
  archive_read_support_format_iso9660.c archive_read_support_format_lha.c
  archive_read_support_format_rar.c archive_read_support_format_rar5.c
  archive_read_support_format_raw.c archive_read_support_format_tar.c
  archive_read_support_format_zip.c archive_string.c archive_string_sprintf.c archive_util.c
  archive_version_details.c archive_virtual.c xxhash.c)
if(NOT GLINTBOX_FUZZ)
  list(APPEND _la_files archive_windows.c)
endif()
glint_decoding_library(glint_libarchive_read ${_la} ${_la_files})
target_compile_definitions(glint_libarchive_read PRIVATE HAVE_CONFIG_H LIBARCHIVE_STATIC
  $<$<BOOL:${WIN32}>:__USE_MINGW_ANSI_STDIO>)
target_include_directories(glint_libarchive_read PRIVATE ${_la_build} ${_zlib_include})
target_link_libraries(glint_libarchive_read PRIVATE glint_bz2 glint_lz4 glint_zstd glint_lzma glint_zlib)
target_compile_options(glint_libarchive_read PRIVATE -ffile-prefix-map=${_la_build}/=)
add_dependencies(glint_libarchive_read libarchive_build)

add_library(glint_libarchive INTERFACE)
# Order matters to the linker: libarchive before the libraries it calls.
target_link_libraries(glint_libarchive INTERFACE glint_libarchive_read glint_bz2 glint_lz4 glint_zstd
                                                 glint_lzma glint_zlib)
target_compile_definitions(glint_libarchive INTERFACE LIBARCHIVE_STATIC)
target_include_directories(glint_libarchive SYSTEM INTERFACE ${_la})
if(NOT GLINTBOX_FUZZ)
  # libarchive's Windows code asks the system for random bytes and a few file facts.
  target_link_libraries(glint_libarchive INTERFACE bcrypt advapi32)
endif()
