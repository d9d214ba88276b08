# Writes a module definition file that names every function of the import library IMPORT
# for the DLL named DLL: each "__imp_" symbol with a call thunk beside it, as nm lists them
# (data has no thunk, and cannot be bound late).
#   cmake -DNM=... -DIMPORT=... -DDLL=... -DDEF=... -P DelayLoadDef.cmake
execute_process(COMMAND ${NM} --defined-only ${IMPORT} OUTPUT_VARIABLE symbols
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[ \t]I __imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
list(REMOVE_DUPLICATES imports)
set(text "LIBRARY ${DLL}\nEXPORTS\n")
foreach(entry IN LISTS imports)
  string(REGEX REPLACE "^[ \t]I __imp_" "" name "${entry}")
  string(FIND "${symbols}" " T ${name}\n" thunk)
  if(thunk GREATER -1)
    string(APPEND text "  ${name}\n")
  endif()
endforeach()
get_filename_component(dir ${DEF} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${DEF} "${text}")
