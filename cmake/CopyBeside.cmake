# glint_copy_beside(TARGET BUILT): a copy of what target BUILT makes (Glintbox.exe, a
# fixture DLL) in the current binary folder, where TARGET's programs find it beside
# themselves; the copy follows every rebuild of BUILT, not only relinks of TARGET.
function(glint_copy_beside target built)
  string(MD5 folder ${CMAKE_CURRENT_BINARY_DIR})
  set(copy_target copy_${built}_${folder})
  if(NOT TARGET ${copy_target})
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${built}.copied)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${built}>
              ${CMAKE_CURRENT_BINARY_DIR}/$<TARGET_FILE_NAME:${built}>
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${built}
      COMMENT "Copying ${built} to ${CMAKE_CURRENT_BINARY_DIR}")
    add_custom_target(${copy_target} DEPENDS ${stamp})
  endif()
  add_dependencies(${target} ${copy_target})
endfunction()
