# What "make package" (cpack) puts in the .deb: the tool, the simulator, their
# man pages, the desktop entry with its icon and AppStream metadata, the
# copyright and the changelog. Dependencies come from the binaries.
include(GNUInstallDirs)
# Installing (and packing) takes the programs as built; it does not build the
# whole tree, tests included, first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(TEVO7_MAINTAINER "TEVO7 bench tools <tevo7-bench@example.com>"
    CACHE STRING "Maintainer of the package: name and a deliverable mail address")
set(TEVO7_HOMEPAGE "https://tevo7.example.com"
    CACHE STRING "Home page of the tool; its docs/ folder holds the screenshots")
set(TEVO7_APPSTREAM_ID "com.example.tevo7"
    CACHE STRING "AppStream component id (reverse domain name)")

set(tevo7_pkgdir ${PROJECT_BINARY_DIR}/packaging)
set(tevo7_docdir ${CMAKE_INSTALL_DATADIR}/doc/tevo7)

install(TARGETS tevo7 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tevo7-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tevo7ctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tevo7.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tevo7.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

configure_file(${CMAKE_CURRENT_LIST_DIR}/tevo7.metainfo.xml.in
               ${tevo7_pkgdir}/${TEVO7_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${tevo7_pkgdir}/${TEVO7_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright ${tevo7_pkgdir}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${tevo7_pkgdir}/changelog @ONLY)
add_custom_command(OUTPUT ${tevo7_pkgdir}/changelog.gz
    COMMAND gzip -9n -c ${tevo7_pkgdir}/changelog > ${tevo7_pkgdir}/changelog.gz
    DEPENDS ${tevo7_pkgdir}/changelog VERBATIM)
set(tevo7_packaged_files ${tevo7_pkgdir}/changelog.gz)
install(FILES ${tevo7_pkgdir}/copyright ${tevo7_pkgdir}/changelog.gz DESTINATION ${tevo7_docdir})

# Man pages, made from each program's --help at build time.
find_program(TEVO7_HELP2MAN help2man)
set(tevo7_man_programs
    tevo7 "test and configure TEVO7 IR boards and the QMR/4 receiver"
    tevo7-sim "simulate the TEVO7 board, the Varnel PLC and the QMR/4 receiver")
list(APPEND tevo7_man_programs tevo7ctl "drive TEVO7 IR boards from scripts")
if(TEVO7_HELP2MAN)
    while(tevo7_man_programs)
        list(POP_FRONT tevo7_man_programs program description)
        set(page ${tevo7_pkgdir}/${program}.1.gz)
        add_custom_command(OUTPUT ${page}
            COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/manpage.sh ${page} $<TARGET_FILE_DIR:${program}>
                    ${program} ${description}
            DEPENDS ${program} ${CMAKE_CURRENT_LIST_DIR}/manpage.sh VERBATIM)
        list(APPEND tevo7_packaged_files ${page})
        install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endwhile()
    # A page per tevo7ctl subcommand (man tevo7ctl-import), from its own help.
    foreach(sub ports scan info read list write delete export import free transmit test-frame
            set-address set-mode set-baud reset factory-config counter upgrade receiver capture
            verify ir station)
        set(page ${tevo7_pkgdir}/tevo7ctl-${sub}.1.gz)
        add_custom_command(OUTPUT ${page}
            COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/subcommand-manpage.sh ${page}
                    $<TARGET_FILE_DIR:tevo7ctl> ${sub}
            DEPENDS tevo7ctl ${CMAKE_CURRENT_LIST_DIR}/subcommand-manpage.sh VERBATIM)
        list(APPEND tevo7_packaged_files ${page})
        install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
else()
    message(WARNING "help2man not found: the package will have no man pages (scripts/setup.sh installs it)")
endif()
add_custom_target(package_files ALL DEPENDS ${tevo7_packaged_files})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/tevo7ctl.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tevo7ctl)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tevo7)
set(CPACK_PACKAGE_VENDOR "TEVO7")
set(CPACK_PACKAGE_CONTACT "${TEVO7_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TEVO7_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Test and configuration tool for TEVO7 IR boards and the QMR/4 receiver")
# Wrapped by hand: each line becomes one line of the control file's description.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "A bench tool for TEVO7 IR transmitter/receiver boards, on test benches and"
    "production lines. Over one serial port, directly or through a Varnel PLC"
    "acting as gateway, it writes, reads, lists, deletes, exports and imports"
    "the board's 128 stored IR commands, makes the board transmit them, reads"
    "and edits its status counters, sets its bus address, baud rate and"
    "operating mode, and rewrites its PIC18 firmware from Intel HEX files"
    "through the bootloader. Over a second port it collects, decodes, draws,"
    "compares and saves the signals captured by a QMR/4 IR receiver"
    "instrument. The windows are in Italian."
    ""
    "The package also holds tevo7-sim, a simulator of the board, the PLC and"
    "the instrument on pseudo-terminals, for demonstrations and rehearsals"
    "without hardware.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TEVO7_HOMEPAGE}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY tevo7)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Libraries the binaries link come from dpkg-shlibdeps; what Qt loads at run
# time (the window system plugins, the station's database drivers) it cannot
# see. SQLite is the station's default; PostgreSQL serves a whole line.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql")
include(CPack)
