# Golden sessions: every example drawing's whole event log is kept beside it
# (NAME.eventos beside NAME.cnc, or beside a drawing of another kind), and
# velmora-run with the default settings must write it again byte for byte,
# so any change in what the machine sees shows up as a diff. A program file
# without its log fails too. Regenerate one log with
#   velmora-run --events examples/NAME.eventos examples/NAME.cnc
# after a change that is meant, and review the diff.
#
# cmake -DVELMORA_RUN=... -DEJEMPLOS=... -DSALIDA=... -P comparar_sesiones.cmake
cmake_minimum_required(VERSION 3.25)

file(GLOB programas "${EJEMPLOS}/*.cnc")
file(GLOB registros "${EJEMPLOS}/*.eventos")
set(faltan "")
foreach(p IN LISTS programas)
  cmake_path(REPLACE_EXTENSION p LAST_ONLY ".eventos" OUTPUT_VARIABLE r)
  if(NOT EXISTS "${r}")
    list(APPEND faltan "${p}")
  endif()
endforeach()
if(faltan)
  message(FATAL_ERROR "example program files without their event log: ${faltan}")
endif()
if(NOT registros)
  message(FATAL_ERROR "no event logs in ${EJEMPLOS}")
endif()

file(MAKE_DIRECTORY "${SALIDA}")
set(distintos "")
foreach(r IN LISTS registros)
  cmake_path(GET r STEM LAST_ONLY nombre)
  file(GLOB fuentes "${EJEMPLOS}/${nombre}.*")
  list(REMOVE_ITEM fuentes "${r}")
  list(LENGTH fuentes n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "${r}: needs exactly one drawing beside it, found: ${fuentes}")
  endif()
  set(escrito "${SALIDA}/${nombre}.eventos")
  execute_process(COMMAND "${VELMORA_RUN}" --port sim --events "${escrito}" ${fuentes}
                  RESULT_VARIABLE estado OUTPUT_QUIET)
  if(NOT estado EQUAL 0)
    message(SEND_ERROR "${fuentes}: velmora-run exited ${estado}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${r}" "${escrito}"
                  RESULT_VARIABLE distinto)
  if(distinto)
    list(APPEND distintos "${nombre}")
    message(SEND_ERROR "${nombre}: the session differs from ${r}; see diff ${r} ${escrito}")
  endif()
endforeach()
