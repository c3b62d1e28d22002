#!/usr/bin/env bash
# Runs a cross-built Qt program under wine the way the tests run on Linux:
# with the offscreen platform plugin, against the Qt for MinGW in $TARVEL_QT
# and MinGW's runtime. Wine hands no variable whose name starts with QT_ to a
# Windows program, so those are set inside wine, by cmd; and the offscreen
# plugin on Windows draws text only with the fonts of QT_QPA_FONTDIR.
#
# Usage (CTest's emulator): TARVEL_QT=<Qt folder> tests/word/wine-qt.sh program.exe [arguments...]
set -euo pipefail
qt=${TARVEL_QT:?the Qt for MinGW folder}
program=$1
shift

runtime() { dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name="$1")"; }
export WINEPATH
WINEPATH="$(winepath -w "$qt/bin");$(winepath -w "$(runtime libstdc++-6.dll)");$(winepath -w "$(runtime libwinpthread-1.dll)")"
# WenQuanYi Micro Hei has the Latin letters as well as the Chinese ones.
fonts=/usr/share/fonts/truetype/wqy

# A batch file keeps the quoting of the program and its arguments, which
# wine would escape on cmd's own command line.
batch=$(mktemp --suffix=.bat)
trap 'rm -f "$batch"' EXIT
{
  echo "@echo off"
  echo "set QT_QPA_PLATFORM=offscreen"
  # Without a console, Qt would send the test log to the debugger.
  echo "set QT_LOGGING_TO_CONSOLE=1"
  echo "set QT_PLUGIN_PATH=$(winepath -w "$qt/plugins")"
  echo "set QT_QPA_FONTDIR=$(winepath -w "$fonts")"
  line="\"$(winepath -w "$program")\""
  for argument in "$@"; do
    line+=" \"$argument\""
  done
  echo "$line"
  echo "exit /b %ERRORLEVEL%"
} >"$batch"
wine cmd /c "$(winepath -w "$batch")"
