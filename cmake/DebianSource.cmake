# glint_debian_source(PACKAGE OUT_VAR): the folder where the Debian source package PACKAGE, at
# the version pinned in third_party/packages.txt, is unpacked with Debian's patches applied.
# tools/fetch-sources.sh (run by tools/bootstrap.sh) fetches it; a configure without it
# fetches it here.
function(glint_debian_source package out_var)
  set(_dest $ENV{GLINTBOX_THIRD_PARTY_DIR})
  if(NOT _dest)
    set(_dest ${CMAKE_SOURCE_DIR}/build/third-party)
  endif()
  file(STRINGS ${CMAKE_SOURCE_DIR}/third_party/packages.txt _lines REGEX "^${package} ")
  if(NOT _lines)
    message(FATAL_ERROR "${package} is not listed in third_party/packages.txt")
  endif()
  string(REGEX REPLACE "^${package} +([^ ]+).*" "\\1" _version "${_lines}")
  # dpkg-source leaves the epoch out of the folder's name.
  string(REGEX REPLACE "^[0-9]+:" "" _version "${_version}")
  set(_folder ${_dest}/src/${package}-${_version})
  if(NOT EXISTS ${_folder}/.unpacked)
    execute_process(COMMAND ${CMAKE_SOURCE_DIR}/tools/fetch-sources.sh ${package}
                    RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0 OR NOT EXISTS ${_folder}/.unpacked)
      message(FATAL_ERROR "Could not fetch the Debian source package ${package}: run tools/bootstrap.sh")
    endif()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/third_party/packages.txt)
  set(${out_var} ${_folder} PARENT_SCOPE)
endfunction()
