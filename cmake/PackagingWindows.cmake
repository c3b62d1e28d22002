# The Windows packages: `cpack -G ZIP`, one folder holding tarvel.exe, the Qt
# DLLs and plugins it loads, and the compiler's runtime, that runs where it
# is unpacked; `cpack -G NSIS`, a setup program installing the same files
# (packaging/windows/NSIS.template.in). Qt finds its plugins in the
# program's folder (platforms\, styles\), so no qt.conf is needed.

foreach(_lib Qt5::Core Qt5::Gui Qt5::Widgets)
  install(FILES $<TARGET_FILE:${_lib}> DESTINATION .)
endforeach()
install(FILES $<TARGET_FILE:Qt5::QWindowsIntegrationPlugin> DESTINATION platforms)
# Without it the window is drawn in the plain Windows style of the 1990s.
if(TARGET Qt5::QWindowsVistaStylePlugin)
  install(FILES $<TARGET_FILE:Qt5::QWindowsVistaStylePlugin> DESTINATION styles)
endif()

# MinGW's C++ runtime is a DLL of its own; an MSVC build gets its runtime
# from the system (or from windeployqt). Debian ships it with its symbols
# (libstdc++ alone is 23 MB), so the package gets a stripped copy.
if(MINGW)
  set(_runtime_dir ${PROJECT_BINARY_DIR}/packaging/runtime)
  set(_runtime)
  foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
      OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
      message(FATAL_ERROR "MinGW runtime ${_dll} not found by ${CMAKE_CXX_COMPILER}")
    endif()
    add_custom_command(
      OUTPUT ${_runtime_dir}/${_dll}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_runtime_dir}
      COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${_runtime_dir}/${_dll} ${_path}
      DEPENDS ${_path}
      VERBATIM)
    list(APPEND _runtime ${_runtime_dir}/${_dll})
  endforeach()
  add_custom_target(tarvel_windows_runtime ALL DEPENDS ${_runtime})
  install(FILES ${_runtime} DESTINATION .)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION . RENAME COPYRIGHT.txt)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/THIRD-PARTY.txt DESTINATION .)
# Qt's licence goes with its DLLs; Debian keeps the text in common-licenses.
foreach(_licence LGPL-3 GPL-3)
  if(EXISTS /usr/share/common-licenses/${_licence})
    install(FILES /usr/share/common-licenses/${_licence} DESTINATION . RENAME ${_licence}.txt)
  endif()
endforeach()

# The setup program's icon, rendered from the SVG so that the two never
# disagree; without the tools the setup has NSIS's own icon.
find_program(TARVEL_RSVG_CONVERT rsvg-convert)
# Debian's ImageMagick 6 by its own name: a "convert" earlier on the PATH
# may be something else.
find_program(TARVEL_IMAGEMAGICK NAMES convert-im6.q16 magick)
set(CPACK_NSIS_MUI_ICON)
if(TARVEL_RSVG_CONVERT AND TARVEL_IMAGEMAGICK)
  set(_icon_dir ${PROJECT_BINARY_DIR}/packaging/icon)
  set(_icon_pngs)
  foreach(_size 16 32 48 256)
    list(APPEND _icon_pngs ${_icon_dir}/tarvel-${_size}.png)
  endforeach()
  set(CPACK_NSIS_MUI_ICON ${_icon_dir}/tarvel.ico)
  add_custom_command(
    OUTPUT ${CPACK_NSIS_MUI_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_icon_dir}
    COMMAND ${TARVEL_RSVG_CONVERT} -w 16 -h 16 -o ${_icon_dir}/tarvel-16.png ${PROJECT_SOURCE_DIR}/packaging/tarvel.svg
    COMMAND ${TARVEL_RSVG_CONVERT} -w 32 -h 32 -o ${_icon_dir}/tarvel-32.png ${PROJECT_SOURCE_DIR}/packaging/tarvel.svg
    COMMAND ${TARVEL_RSVG_CONVERT} -w 48 -h 48 -o ${_icon_dir}/tarvel-48.png ${PROJECT_SOURCE_DIR}/packaging/tarvel.svg
    COMMAND ${TARVEL_RSVG_CONVERT} -w 256 -h 256 -o ${_icon_dir}/tarvel-256.png ${PROJECT_SOURCE_DIR}/packaging/tarvel.svg
    COMMAND ${TARVEL_IMAGEMAGICK} ${_icon_pngs} ${CPACK_NSIS_MUI_ICON}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/tarvel.svg
    COMMENT "Rendering the setup program's icon"
    VERBATIM)
  add_custom_target(tarvel_windows_icon ALL DEPENDS ${CPACK_NSIS_MUI_ICON})
else()
  message(STATUS "rsvg-convert or ImageMagick not found: the setup program has no icon of its own")
endif()

set(CPACK_GENERATOR ZIP)
find_program(TARVEL_MAKENSIS makensis)
if(TARVEL_MAKENSIS)
  list(APPEND CPACK_GENERATOR NSIS)
endif()
set(CPACK_PACKAGE_NAME tarvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarvel developers")
set(CPACK_PACKAGE_FILE_NAME tarvel-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
# The setup program's own template comes before CPack's.
set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# Names the setup program apart from the ZIP.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/windows/CPackOptions.cmake)
include(CPack)
