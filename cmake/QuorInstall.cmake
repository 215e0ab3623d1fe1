# What `cmake --install` puts where: the programs in bin, quorvapr's window
# module in lib/quorinth, their data in share/quorinth (found by the programs
# as ../share/quorinth of their own folder), the manual pages, and the desktop
# entry with its PostScript types.
include(GNUInstallDirs)
set(QUOR_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/quorinth)

install(TARGETS quorvapr vaprwatch psrun RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# quorvapr's window module, found from bin as far off as the install puts it.
install(TARGETS quorvapr_window LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/quorinth)

# The data folder: the VM image, the font database, the About picture, the help files.
install(FILES ${CMAKE_BINARY_DIR}/ps.vm ${CMAKE_BINARY_DIR}/vaprsadb.dos ${CMAKE_BINARY_DIR}/vaprsplash.png
        DESTINATION ${QUOR_INSTALL_DATADIR})
install(FILES ${QUOR_HELP_FILES} DESTINATION ${QUOR_INSTALL_DATADIR}/help)
# The font folder: psres.upr, the standard names' resources and the faux fonts'
# masters. psres.upr names these beside itself and the URW fonts by their
# absolute system paths, so it holds after the copy.
file(STRINGS ${PROJECT_SOURCE_DIR}/fonts/standard35.txt standard REGEX "^[^#]")
set(fontfiles ${CMAKE_BINARY_DIR}/fonts/psres.upr ${CMAKE_BINARY_DIR}/fonts/TessalySerifMM.t1
              ${CMAKE_BINARY_DIR}/fonts/TessalySansMM.t1)
foreach(line IN LISTS standard)
  string(REGEX MATCH "^[^ ]+" name "${line}")
  list(APPEND fontfiles ${CMAKE_BINARY_DIR}/fonts/${name})
endforeach()
install(FILES ${fontfiles} DESTINATION ${QUOR_INSTALL_DATADIR}/fonts)

install(FILES ${QUOR_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The desktop entry names the PostScript and EPS types it opens; the desktop's
# MIME cache is brought up to date when installing in place (a package build
# with DESTDIR leaves that to the package's own triggers).
install(FILES ${PROJECT_SOURCE_DIR}/converter/quorvapr.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
find_program(QUOR_UPDATE_DESKTOP_DATABASE update-desktop-database)
if(QUOR_UPDATE_DESKTOP_DATABASE)
  install(CODE "
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
      execute_process(COMMAND \"${QUOR_UPDATE_DESKTOP_DATABASE}\" -q \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
    endif()")
endif()

# An install into a temporary prefix, with the installed programs run from elsewhere.
add_test(NAME install COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/install_test.py ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(install PROPERTIES TIMEOUT 300)
if(QUOR_LSAN_ENV)
  set_property(TEST install APPEND PROPERTY ENVIRONMENT "${QUOR_LSAN_ENV}")
endif()
