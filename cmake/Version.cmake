# A checkout exactly at a release tag ("v1.2.3" or "1.2.3") takes its version from the tag,
# so that a release is named by what was tagged; any other checkout keeps GLINTBOX_VERSION.
find_program(GLINTBOX_GIT git)
if(GLINTBOX_GIT AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/.git)
  execute_process(
    COMMAND ${GLINTBOX_GIT} describe --tags --exact-match HEAD
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    OUTPUT_VARIABLE _tag
    RESULT_VARIABLE _tag_result
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(_tag_result EQUAL 0)
    if(_tag MATCHES "^v?([0-9]+\\.[0-9]+\\.[0-9]+)$")
      set(GLINTBOX_VERSION ${CMAKE_MATCH_1})
    else()
      message(WARNING "Tag '${_tag}' is no version X.Y.Z; the version stays ${GLINTBOX_VERSION}")
    endif()
  endif()
endif()
