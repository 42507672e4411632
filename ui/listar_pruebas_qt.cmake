# Writes the test functions of the Qt Test program PROGRAMA into LISTA, one
# a line, as the program itself lists them (-functions): run after each link
# of the program, so that ctest finds each function as a test of its own.
# The listing shows no window.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${PROGRAMA}" -functions
                OUTPUT_VARIABLE salida ERROR_VARIABLE errores RESULT_VARIABLE estado TIMEOUT 60)
if(NOT estado EQUAL 0)
  message(FATAL_ERROR "${PROGRAMA} -functions failed (${estado}):\n${salida}${errores}")
endif()
set(funciones "")
string(REPLACE "\n" ";" lineas "${salida}")
foreach(linea IN LISTS lineas)
  if(linea MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    string(APPEND funciones "${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(funciones STREQUAL "")
  message(FATAL_ERROR "${PROGRAMA} -functions listed no test function:\n${salida}${errores}")
endif()
file(WRITE "${LISTA}" "${funciones}")
