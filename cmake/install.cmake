# Installing the program like a desktop program, and its Debian package.
#
#   cmake --install <build> --prefix <prefix>   program, help text, menu entry and icon
#   cpack --preset package                       build/package/zora_<version>_<arch>.deb
#
# The program finds its help text beside itself or in <prefix>/share/zora (see
# app/CMakeLists.txt), so both layouts work without a setting.

include(GNUInstallDirs)

install(TARGETS zora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/help.txt DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  install(FILES ${CMAKE_SOURCE_DIR}/resources/help.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/zora)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/zora.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/zora.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/zora-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME zora.png)
  endforeach()
endif()

# Debian package. The libraries the executable links are found by dpkg-shlibdeps; what it
# loads at run time without linking is named here: the desktop platform plugin, the SQLite
# driver of the download history, the PostgreSQL driver of a shared history, xdg-open for the
# text viewer, and Qt Print Support, whose package also brings the plugin that reaches the
# system's printers, for the printed report.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZORA")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "descarga de testes do etilômetro portátil pela linha serial")
set(CPACK_PACKAGE_DESCRIPTION
    "Programa de computador que acompanha o etilômetro portátil: descarrega os testes \
guardados no aparelho num relatório de texto com estatísticas, apaga a memória, lê e acerta o \
relógio, troca a senha do usuário, liga ou desliga a exibição do valor e grava o nome do \
operador.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Equipe ZORA <zora@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(zora_runtime_depends qt6-qpa-plugins xdg-utils libqt6printsupport6)
if(TARGET Qt6::Sql)
  list(APPEND zora_runtime_depends libqt6sql6-sqlite libqt6sql6-psql)
endif()
list(JOIN zora_runtime_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
include(CPack)
