# The Windows package (`cpack -G ZIP`): one folder holding tarvel.exe, the Qt
# DLLs and plugins it loads, and the compiler's runtime, that runs where it
# is unpacked. Qt finds its plugins in the program's folder (platforms\,
# styles\), so no qt.conf is needed.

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

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tarvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarvel developers")
set(CPACK_PACKAGE_FILE_NAME tarvel-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
