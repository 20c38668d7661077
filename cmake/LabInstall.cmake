# cmake --install <build> [--prefix DIR]: the player and its tools in bin/,
# the built-in resources and the packed content (bundles and scripts) in
# share/labplayer/, a desktop entry and an icon. The installed player finds
# its resources and content from its own folder (bin/../share/labplayer).
include(GNUInstallDirs)
set(LAB_INSTALL_SHARE ${CMAKE_INSTALL_DATADIR}/labplayer)
# The programs are installed stripped (the player with its debug
# information is ten times the size); -DLAB_INSTALL_STRIP=OFF at configure
# time keeps the debug build's symbols in the installed programs.
option(LAB_INSTALL_STRIP "Strip the installed programs" ON)
if(LAB_INSTALL_STRIP)
  install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
endif()
foreach(program labplayer labcheck abpack)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(TARGET lab_content)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/resources/ DESTINATION ${LAB_INSTALL_SHARE}/resources
          PATTERN "*.stamp" EXCLUDE)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/content-root/ DESTINATION ${LAB_INSTALL_SHARE}/content
          PATTERN "*.stamp" EXCLUDE)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/labplayer.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/labplayer.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
