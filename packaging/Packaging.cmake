# What "make package" (cpack) puts in the .deb: the tool, the simulator, the
# desktop entry and its icon.
include(GNUInstallDirs)
# Installing (and packing) takes the programs as built; it does not build the
# whole tree, tests included, first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
install(TARGETS tevo7 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tevo7-sim)
    install(TARGETS tevo7-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tevo7.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tevo7.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tevo7)
set(CPACK_PACKAGE_VENDOR "TEVO7")
set(CPACK_PACKAGE_CONTACT "TEVO7 bench tools <tevo7@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Test and configuration tool for TEVO7 IR boards and the QMR/4 receiver")
set(CPACK_PACKAGE_INSTALL_DIRECTORY tevo7)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6serialport6 (>= 6.4), qt6-qpa-plugins")
include(CPack)
