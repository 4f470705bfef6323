# cmake -DOBJDUMP=<objdump> -DMODULE=<Tarn.ax> -P check_module.cmake
# Fails unless the module imports system DLLs only and exports its entry
# points under their ordinals.
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${MODULE}")
endif()

set(system_dlls ADVAPI32.dll COMCTL32.dll GDI32.dll KERNEL32.dll msvcrt.dll ole32.dll OLEAUT32.dll USER32.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "no import found in ${MODULE}")
endif()
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  list(FIND system_dlls "${dll}" known)
  if(known EQUAL -1)
    message(FATAL_ERROR "${MODULE} imports ${dll}, which is not a system DLL")
  endif()
  message(STATUS "imports ${dll}")
endforeach()

# The name table gives each name's ordinal less the base.
foreach(expected "Name[ \t]+[0-9a-f]+ Tarn\\.ax" "Ordinal Base[ \t]+1\n"
        "\\[ +0\\] DllCanUnloadNow\n" "\\[ +1\\] DllGetClassObject\n")
  if(NOT dump MATCHES "${expected}")
    message(FATAL_ERROR "${MODULE}: no match for ${expected} in its export table")
  endif()
endforeach()
