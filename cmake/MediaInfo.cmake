# MediaInfoLib with ZenLib, from Debian's source packages, compiled here with the cross compiler
# into static libraries. Neither needs a configure step: their sources are compiled directly
# (as bzip2's are), with MediaInfoLib's own switches (Source/MediaInfo/Setup.h) turning off what
# a preview card does not use: reading files by name, URLs, exports, hashes, tracing, events,
# and the formats of archives, still images and broadcast/studio packages. What is left reads
# audio and video containers, their streams and their tags through the buffer interface.
# Gives the target glint_mediainfo: the static libraries and MediaInfo.h.
include_guard(GLOBAL)
include(${CMAKE_SOURCE_DIR}/cmake/DebianSource.cmake)

glint_debian_source(libzen _zen_source)
glint_debian_source(libmediainfo _mi_source)

# Small rather than fast: the library reads a few headers a file.
set(_mi_flags -w -Os)
if(GLINTBOX_FUZZ)
  list(APPEND _mi_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
       -fno-omit-frame-pointer)
else()
  list(APPEND _mi_flags "-ffile-prefix-map=${CMAKE_BINARY_DIR}/third-party/=")
endif()

# ZenLib: strings, numbers and the little of the system that MediaInfoLib asks (no HTTP).
set(_zen ${_zen_source}/Source/ZenLib)
add_library(glint_zen STATIC
  ${_zen}/Conf.cpp ${_zen}/CriticalSection.cpp ${_zen}/Dir.cpp ${_zen}/File.cpp
  ${_zen}/FileName.cpp ${_zen}/InfoMap.cpp ${_zen}/int128s.cpp ${_zen}/int128u.cpp
  ${_zen}/MemoryDebug.cpp ${_zen}/OS_Utils.cpp ${_zen}/Translation.cpp ${_zen}/Thread.cpp
  ${_zen}/Utils.cpp ${_zen}/Ztring.cpp ${_zen}/ZtringList.cpp ${_zen}/ZtringListList.cpp
  ${_zen}/ZtringListListF.cpp)
# ZenLib's system calls include the shell's header through windows.h.
target_compile_options(glint_zen PRIVATE ${_mi_flags} -ffile-prefix-map=${_zen_source}/=
                                         -UWIN32_LEAN_AND_MEAN)
target_compile_definitions(glint_zen PUBLIC UNICODE _UNICODE)
target_include_directories(glint_zen SYSTEM PUBLIC ${_zen_source}/Source)
set_target_properties(glint_zen PROPERTIES CXX_STANDARD 17 CXX_EXTENSIONS OFF)

# The switches: MINIMAL drops tracing, events, demuxing, hashes and exports; READER_NO the
# readers of files, folders and URLs (we feed the buffer ourselves); then whole groups and the
# studio formats a desktop library does not hold. (ADM, Dolby's audio metadata and ancillary data
# stay: the WAV and MPEG video readers need them; the XML text stays: the library's own field
# lists need it.)
set(_mi_off
  MINIMAL_YES READER_NO ARCHIVE_NO IMAGE_NO GRAPHVIZ_NO LIBCURL_NO LIBMMS_NO JNI_NO
  MXF_NO AAF_NO BDMV_NO DCP_NO DVDV_NO DXW_NO GXF_NO HDSF4M_NO HLS_NO ISM_NO
  IBI_NO LXF_NO MIXML_NO NSV_NO NUT_NO P2_NO PMP_NO PTX_NO SEQUENCEINFO_NO SKM_NO UMF_NO
  WTV_NO XDCAM_NO DASHMPD_NO DPG_NO CDXA_NO REFERENCES_NO DVDIF_NO DOLBYE_NO IAB_NO
  TELETEXT_NO N19_NO SCC_NO ARIBSTDB24B37_NO VBI_NO AIC_NO AVSV_NO CANOPUS_NO FRAPS_NO
  LAGARITH_NO HUFFYUV_NO CINEFORM_NO VC3_NO ARRIRAW_NO OPENMG_NO PS2A_NO RKAU_NO TWINVQ_NO
  CSV_NO CMML_NO SDP_NO XML_YES)
list(TRANSFORM _mi_off PREPEND MEDIAINFO_)

set(_mi ${_mi_source}/Source)
file(GLOB _mi_files CONFIGURE_DEPENDS
  ${_mi}/MediaInfo/*.cpp ${_mi}/MediaInfo/Audio/*.cpp ${_mi}/MediaInfo/Multiple/*.cpp
  ${_mi}/MediaInfo/Tag/*.cpp ${_mi}/MediaInfo/Text/*.cpp ${_mi}/MediaInfo/Video/*.cpp)
# The list and the precompiled header are for the library's other builds.
list(FILTER _mi_files EXCLUDE REGEX "/(MediaInfoList|MediaInfoList_Internal|PreComp)\\.cpp$")
add_library(glint_mediainfo_lib STATIC ${_mi_files} ${_mi}/ThirdParty/tfsxml/tfsxml.c
                                       ${_mi}/ThirdParty/tinyxml2/tinyxml2.cpp)
target_compile_options(glint_mediainfo_lib PRIVATE ${_mi_flags} -ffile-prefix-map=${_mi_source}/=)
target_compile_definitions(glint_mediainfo_lib PUBLIC ${_mi_off})
target_include_directories(glint_mediainfo_lib PRIVATE ${_mi}/ThirdParty/base64 ${_mi}/ThirdParty/tfsxml
                                                       ${_mi}/ThirdParty/tinyxml2)
target_include_directories(glint_mediainfo_lib SYSTEM PUBLIC ${_mi})
set_target_properties(glint_mediainfo_lib PROPERTIES CXX_STANDARD 17 CXX_EXTENSIONS OFF)

# Its repair of broken files (never asked here) names ZenLib's File without the reader's header.
set_source_files_properties(${_mi}/MediaInfo/File__Analyze_Streams_Finish.cpp PROPERTIES
                            COMPILE_OPTIONS "-include;ZenLib/File.h")

include(${CMAKE_SOURCE_DIR}/cmake/Zlib.cmake)
set(_mi_zlib_include ${GLINT_ZLIB_INCLUDE})
target_include_directories(glint_mediainfo_lib PRIVATE ${_mi_zlib_include})
target_link_libraries(glint_mediainfo_lib PUBLIC glint_zen glint_zlib)

add_library(glint_mediainfo INTERFACE)
target_link_libraries(glint_mediainfo INTERFACE glint_mediainfo_lib)
