# SPDX-License-Identifier: GPL-2.0-or-later
# What `cmake --install` puts in place beside the programs. The Debian
# packages in debian/ take it from there: debhelper splits it between
# varnoke (window) and varnoke-tools (terminal and scripts).
include(GNUInstallDirs)

install(FILES doc/varnoke.1 doc/varnoke-term.1 doc/varnoke-batch.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(VARNOKE_WINDOW)
  install(FILES data/org.varnoke.varnoke.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES data/org.varnoke.varnoke.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES data/varnoke.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
install(FILES data/varnoke-batch.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME varnoke-batch)
