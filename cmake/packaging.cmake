# What `cmake --install` puts in place beside the programs, and the Debian
# package that `cpack -G DEB` builds from it.
include(GNUInstallDirs)

install(FILES doc/varnoke.1 doc/varnoke-term.1 doc/varnoke-batch.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/varnoke.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/varnoke.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES data/varnoke-batch.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME varnoke-batch)

set(CPACK_PACKAGE_NAME varnoke)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Varnoke developers <varnoke@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "encipher and decipher text files under a four-digit PIN")
set(CPACK_PACKAGE_DESCRIPTION
    "Varnoke enciphers and deciphers text files under a four-digit PIN, in a
small window (varnoke), on a text terminal (varnoke-term) or from scripts
(varnoke-batch). A PIN gives one of about 3,000 keys: it keeps text from
casual eyes, not from a determined reader.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
include(CPack)
