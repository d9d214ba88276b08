# System DLLs bound on first call instead of at start-up: a program that links the target
# glint_delay_<name> in place of <name> loads <name>.dll only when one of its functions is
# first called. With MinGW-w64 the import library is made by dlltool --output-delaylib from
# the functions that the toolchain's own import library names; MSVC does the same with
# /DELAYLOAD.
#   glint_delay_load(imm32 oleaut32 ...)
function(glint_delay_load)
  foreach(dll IN LISTS ARGN)
    set(target glint_delay_${dll})
    if(TARGET ${target})
      continue()
    endif()
    if(MSVC)
      add_library(${target} INTERFACE)
      target_link_libraries(${target} INTERFACE ${dll} delayimp)
      target_link_options(${target} INTERFACE /DELAYLOAD:${dll}.dll)
      continue()
    endif()
    # The import library that the compiler itself would link for -l<name>.
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=lib${dll}.a
                    OUTPUT_VARIABLE import OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${import}" OR NOT EXISTS "${import}")
      message(FATAL_ERROR "No import library lib${dll}.a for ${dll}.dll")
    endif()
    find_program(GLINTBOX_DLLTOOL NAMES ${CMAKE_C_COMPILER_TARGET}-dlltool x86_64-w64-mingw32-dlltool
                 dlltool REQUIRED)
    find_program(GLINTBOX_NM NAMES ${CMAKE_C_COMPILER_TARGET}-nm x86_64-w64-mingw32-nm nm REQUIRED)
    set(dir ${CMAKE_BINARY_DIR}/delayload)
    set(def ${dir}/${dll}.def)
    set(lib ${dir}/lib${dll}_delay.a)
    add_custom_command(OUTPUT ${lib}
      COMMAND ${CMAKE_COMMAND} -DNM=${GLINTBOX_NM} -DIMPORT=${import} -DDLL=${dll}.dll
              -DDEF=${def} -P ${CMAKE_SOURCE_DIR}/cmake/DelayLoadDef.cmake
      COMMAND ${GLINTBOX_DLLTOOL} --input-def ${def} --dllname ${dll}.dll --output-delaylib ${lib}
      DEPENDS ${import} ${CMAKE_SOURCE_DIR}/cmake/DelayLoadDef.cmake
      COMMENT "Making the delay-load import library of ${dll}.dll"
      VERBATIM)
    add_custom_target(${target}_lib DEPENDS ${lib})
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${lib})
    add_dependencies(${target} ${target}_lib)
  endforeach()
endfunction()
