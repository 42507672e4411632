# Turns one scdoc page into roff: called by the build as
#   cmake -DSCDOC=... -DENTRADA=page.1.scd -DSALIDA=page.1 -P pagina.cmake
# The man macros switch hyphenation back on at .TH, and groff hyphenates by
# English patterns, which cut Spanish words in wrong places: .nh after .TH
# keeps every word whole.
#
# scdoc leaves a dot or an apostrophe at the start of a text line as it is,
# and roff then reads the line as a request and drops it without a word:
# such a source line fails the build instead. A dot and a blank at the very
# start is scdoc's own mark of a numbered list item, which it turns into a
# list request: those lines are fine.
file(READ ${ENTRADA} fuente)
string(REGEX REPLACE "(^|\n)\\. " "\\1" sinListas "${fuente}")
if(sinListas MATCHES "(^|\n)([\t ]*[.'][^\n]*)")
  message(FATAL_ERROR "${ENTRADA}: la línea «${CMAKE_MATCH_2}» empieza con «.» o «'» "
                      "y se perdería en la página; mueva esa palabra a otra línea")
endif()

execute_process(COMMAND ${SCDOC} INPUT_FILE ${ENTRADA} OUTPUT_VARIABLE roff
                RESULT_VARIABLE estado ERROR_VARIABLE error)
if(NOT estado EQUAL 0)
  message(FATAL_ERROR "scdoc ${ENTRADA}: ${error}")
endif()
string(REGEX REPLACE "(\n\\.TH [^\n]*\n)" "\\1.nh\n" roff "${roff}")
file(WRITE ${SALIDA} "${roff}")
