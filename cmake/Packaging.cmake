# What `cmake --install` puts beside the program (desktop entry, icons, man
# page, the documentation Debian wants) and the Debian package built from it
# with `cpack -G DEB`. On Windows: the ZIP of PackagingWindows.cmake.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake)
  return()
endif()

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_pkg_out ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_pkg_out})

install(FILES ${_pkg}/tarvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pkg}/tarvel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The PNG icons are rendered from the SVG, so the two never disagree.
find_program(TARVEL_RSVG_CONVERT rsvg-convert)
if(TARVEL_RSVG_CONVERT)
  set(_pngs)
  foreach(size 48 256)
    set(_png ${_pkg_out}/icons/${size}/tarvel.png)
    add_custom_command(
      OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_pkg_out}/icons/${size}
      COMMAND ${TARVEL_RSVG_CONVERT} -w ${size} -h ${size} -o ${_png} ${_pkg}/tarvel.svg
      DEPENDS ${_pkg}/tarvel.svg
      COMMENT "Rendering the ${size} px icon"
      VERBATIM)
    list(APPEND _pngs ${_png})
    install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(STATUS "rsvg-convert not found (librsvg2-bin): the install has the SVG icon only")
endif()

# Debian wants the man page and the changelog compressed, without a time
# stamp in the gzip header.
configure_file(${_pkg}/changelog.in ${_pkg_out}/changelog @ONLY)
set(_gz)
foreach(pair "tarvel.1|${_pkg}/tarvel.1" "changelog|${_pkg_out}/changelog")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 _name)
  list(GET pair 1 _source)
  add_custom_command(
    OUTPUT ${_pkg_out}/${_name}.gz
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${_source} ${_pkg_out}/${_name}.gz
    DEPENDS ${_source}
    VERBATIM)
  list(APPEND _gz ${_pkg_out}/${_name}.gz)
endforeach()
add_custom_target(tarvel_packaging_files ALL DEPENDS ${_pngs} ${_gz})

install(FILES ${_pkg_out}/tarvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_pkg}/copyright ${_pkg_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvel)
# The engine's font aliases, for an administrator who wants them for every
# program (a link in /etc/fonts/conf.d); the engine has its own copy.
install(FILES ${PROJECT_SOURCE_DIR}/engine/fonts/65-tarvel-word-fonts.conf
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fontconfig/conf.avail)
install(FILES ${_pkg}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tarvel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarvel developers")
set(CPACK_PACKAGE_CONTACT "Tarvel developers <dev@tarvel.example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "converter for .doc and .docx documents
Tarvel converts word-processor documents to plain text, DOCX, DOC or PDF,
one file or every .doc or .docx file under a folder, each result written
beside its source. It drives a headless LibreOffice Writer in the
background. A window shows progress and errors in a tabbed log panel;
the command line, tarvel convert, does the same from a terminal or a
script.")
# The Qt and UNO libraries the program links come from dpkg-shlibdeps. Over
# UNO, Writer builds parts of a hidden document's interface from its
# interface files, which the no-GUI variant lacks: it must be the full
# Writer. Every engine runs inside bubblewrap, with its budget set by
# prlimit (util-linux, which is essential and so not named). Word documents
# name Windows fonts: metric-compatible families for Times New Roman, Arial,
# Courier New, Calibri and Cambria keep Word's line and page breaks, and the
# engine's aliases put the Chinese ones on Noto's Song and Hei and on
# Arphic's Kai.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libreoffice-writer, bubblewrap, fonts-liberation2, fonts-crosextra-carlito, \
fonts-crosextra-caladea, fonts-noto-cjk, fonts-arphic-ukai")
include(CPack)
