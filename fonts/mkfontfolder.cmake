# Writes the font folder: psres.upr and, per standard name, a resource that
# runs the URW font and defines it again under that name; StandardFontName
# makes the PDF output write it (and the copies a job makes of it) under
# that name, not the URW font's.
# cmake -DTABLE=standard35.txt -DURW=<folder of the .t1 files> -DOUT=<folder> -P mkfontfolder.cmake
file(STRINGS "${TABLE}" lines REGEX "^[^#]")
file(MAKE_DIRECTORY "${OUT}")
set(upr "PS-Resources-1.0\nFontOutline\n.\nFontOutline\n")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([^ ]+) +([^ ]+)$" matched "${line}")
  if(NOT matched)
    message(FATAL_ERROR "bad line in ${TABLE}: ${line}")
  endif()
  set(standard "${CMAKE_MATCH_1}")
  set(urw "${CMAKE_MATCH_2}")
  file(WRITE "${OUT}/${standard}.tmp"
"%!PS-Adobe-3.0 Resource-Font
%%Title: ${standard}
/${urw} findfont dup length dict begin
  { 1 index /FID ne { def } { pop pop } ifelse } forall
  /FontName /${standard} def
  /StandardFontName /${standard} def
currentdict end
/${standard} exch definefont pop
")
  file(RENAME "${OUT}/${standard}.tmp" "${OUT}/${standard}")
  string(APPEND upr "${standard}=${standard}\n${urw}=${URW}/${urw}.t1\n")
endforeach()
# The faux fonts' masters, copies of URW fonts made beside this folder.
foreach(master IN LISTS MASTERS)
  string(APPEND upr "${master}=${master}.t1\n")
endforeach()
string(APPEND upr ".\n")
file(WRITE "${OUT}/psres.upr.tmp" "${upr}")
file(RENAME "${OUT}/psres.upr.tmp" "${OUT}/psres.upr")
