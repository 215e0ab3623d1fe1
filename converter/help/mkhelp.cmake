# Makes one help PDF from manual pages: groff's PostScript, converted by our own psrun.
# cmake -DGROFF=<groff> -DPSRUN=<psrun> -DOUT=<file.pdf> "-DPAGES=<page>|<page>" -P mkhelp.cmake
string(REPLACE "|" ";" PAGES "${PAGES}")
set(ps "${OUT}.ps")
execute_process(COMMAND "${GROFF}" -man -Tps -P-pletter ${PAGES}
                OUTPUT_FILE "${ps}" ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  file(REMOVE "${ps}")
  message(FATAL_ERROR "groff could not set ${PAGES} (status ${rc}):\n${err}")
endif()
execute_process(COMMAND "${PSRUN}" --pdf "${OUT}" "${ps}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(REMOVE "${ps}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "psrun could not convert the PostScript of ${PAGES} (status ${rc}):\n${out}${err}")
endif()
