# Golden sessions: every example drawing's whole event log is kept beside it
# (NAME.eventos beside NAME.cnc, or beside a drawing of another kind) in its
# folded form, where a run of steps that repeats stands once with its count
# (see engine/registro_plegado.h). velmora-run with the default settings
# must write the unfolded log again byte for byte, so any change in what the
# machine sees shows up as a diff. A program file without its log fails too.
# After a change that is meant to alter what the machine sees,
# scripts/regenerar-sesiones rewrites every log and shows the diff.
#
# cmake -DVELMORA_RUN=... -DPLEGAR=... -DEJEMPLOS=... -DSALIDA=... -P comparar_sesiones.cmake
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

file(MAKE_DIRECTORY "${SALIDA}" "${SALIDA}/estado" "${SALIDA}/trabajo")
# Nothing the runner keeps between runs may come from the machine's own.
set(ENV{XDG_STATE_HOME} "${SALIDA}/estado")
set(ENV{VELMORA_TRABAJO} "${SALIDA}/trabajo")
set(distintos "")
foreach(r IN LISTS registros)
  cmake_path(GET r STEM LAST_ONLY nombre)
  file(GLOB fuentes "${EJEMPLOS}/${nombre}.*")
  list(REMOVE_ITEM fuentes "${r}")
  list(LENGTH fuentes n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "${r}: needs exactly one drawing beside it, found: ${fuentes}")
  endif()
  set(escrito "${SALIDA}/${nombre}.log")
  set(esperado "${SALIDA}/${nombre}.esperado")
  execute_process(COMMAND "${VELMORA_RUN}" --port sim --events "${escrito}" ${fuentes}
                  RESULT_VARIABLE estado OUTPUT_QUIET)
  if(NOT estado EQUAL 0)
    message(SEND_ERROR "${fuentes}: velmora-run exited ${estado}")
  endif()
  execute_process(COMMAND "${PLEGAR}" -d INPUT_FILE "${r}" OUTPUT_FILE "${esperado}"
                  RESULT_VARIABLE estado)
  if(NOT estado EQUAL 0)
    message(SEND_ERROR "${r}: not a folded event log")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${esperado}" "${escrito}"
                  RESULT_VARIABLE distinto)
  if(distinto)
    list(APPEND distintos "${nombre}")
    execute_process(COMMAND "${PLEGAR}" INPUT_FILE "${escrito}"
                    OUTPUT_FILE "${SALIDA}/${nombre}.eventos")
    message(SEND_ERROR "${nombre}: the session differs from ${r}; see diff ${r} ${SALIDA}/${nombre}.eventos")
  endif()
endforeach()
