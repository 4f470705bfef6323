# cmake -DOBJDUMP=<objdump> -DMODULE=<path> [-DEXPORT_NAME=<name>] -P check_tables.cmake
# Fails unless the module's export table, under its name (EXPORT_NAME,
# Tarn.ax when not given), holds the four COM server entry points with
# ordinals 1 to 4 and nothing else, and unless every DLL it imports is one of
# the system DLLs listed here: the modules must run on a bare system.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED EXPORT_NAME)
  set(EXPORT_NAME Tarn.ax)
endif()
string(REPLACE "." "\\." export_pattern "${EXPORT_NAME}")
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${MODULE}")
endif()

function(expect_match pattern what)
  if(NOT dump MATCHES "${pattern}")
    message(FATAL_ERROR "${MODULE}: ${what}")
  endif()
endfunction()

expect_match("\nName[ \t]+[0-9a-f]+ ${export_pattern}\n" "the export name is not ${EXPORT_NAME}")
expect_match("\nOrdinal Base[ \t]+1\n" "the ordinals do not start at 1")
expect_match("\tExport Address Table[ \t]+00000004\n" "the address table does not hold exactly four entries")
expect_match("\t\\[Name Pointer/Ordinal\\] Table[ \t]+00000004\n" "the name table does not hold exactly four names")

# The name table lists each name with its ordinal less the base, in name order.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" names "${dump}")
string(REGEX REPLACE "\\[Ordinal/Name Pointer\\] Table\n" "" names "${names}")
string(REGEX REPLACE "[ \t]+" "" names "${names}")
set(expected_names "[0]DllCanUnloadNow\n[1]DllGetClassObject\n[2]DllRegisterServer\n[3]DllUnregisterServer\n")
if(NOT names STREQUAL expected_names)
  message(FATAL_ERROR "${MODULE} exports\n${names}instead of\n${expected_names}")
endif()

# Compared in upper case: Windows ignores the case of DLL names, and the
# 32-bit and 64-bit import libraries do not write them alike.
set(system_dlls ADVAPI32.DLL COMCTL32.DLL GDI32.DLL KERNEL32.DLL MFPLAT.DLL MSVCRT.DLL OLE32.DLL OLEAUT32.DLL
  USER32.DLL)
string(REGEX MATCHALL "DLL Name: [^\n]+" imported "${dump}")
if(NOT imported)
  message(FATAL_ERROR "${MODULE} imports nothing: not a module objdump understood")
endif()
foreach(entry IN LISTS imported)
  string(REGEX REPLACE "DLL Name: *" "" dll "${entry}")
  string(STRIP "${dll}" dll)
  string(TOUPPER "${dll}" dll_upper)
  if(NOT dll_upper IN_LIST system_dlls)
    message(FATAL_ERROR "${MODULE} imports ${dll}, which is not a system DLL")
  endif()
  message(STATUS "imports ${dll}")
endforeach()
