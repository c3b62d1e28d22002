#!/usr/bin/env bash
# The setup program under wine, in the caller's wine prefix (WINEPREFIX), in
# both its modes: per machine (the default for an administrator, which
# wine's user is), per user (/CurrentUser), and per user into a folder of
# the user's choice (/D=). Each installs silently,
# checks the files, the Start-menu entry, Apps & features and "Open with",
# converts with the installed tarvel.com and the stand-in Word (registered
# as "Word.Application"), starts the window as the Start-menu entry does
# (under Xvfb) and finds its settings in the user's profile, then
# uninstalls silently and checks that nothing of ours is left but the
# settings. Needs Xvfb and xdotool.
#
# Usage: tests/word/install-case.sh <folder with the setup.exe> <folder of the stand-in>
#                                   [folder for a screenshot of each installed window]
set -uo pipefail
setup=$(find "$1" -maxdepth 1 -name 'tarvel-*-win64-setup.exe' | head -1)
standin=$2
shots=${3:-}
source "$(dirname "$0")/case-lib.sh"
[[ -n $setup ]] || { echo "FAIL no tarvel-*-win64-setup.exe in $1"; exit 1; }
for tool in Xvfb xdpyinfo xdotool winepath; do
  command -v "$tool" >/dev/null || { echo "FAIL install-case.sh needs $tool"; exit 1; }
done
version=${setup##*/tarvel-}
version=${version%-win64-setup.exe}
# Wine's menu builder would copy the Start-menu entry and the file types
# into the Linux desktop of whoever runs this.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"

work=$(mktemp -d)
start_display 1280x1024
cleanup() {
  # Wine's desktop process goes before its display does.
  wineserver -k 2>/dev/null
  wineserver -w
  kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A folder of the prefix's Windows, by its environment variable, as a Linux path.
windows_folder() { winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')" 2>/dev/null; }

key_exists() { wine reg query "$1" >/dev/null 2>&1; }
# The data of a value (/ve: the key's default), or nothing, also for a
# default without data.
reg_value() { # key name
  local name=$2 which=(/v "$2")
  [[ $2 == /ve ]] && name='(Default)' which=(/ve)
  wine reg query "$1" "${which[@]}" 2>/dev/null | tr -d '\r' |
    awk -v name="$name" 'index($0, "    " name "    ") == 1 {
      sub(/^    [^ ]+( [^ ]+)*    REG_[A-Z_]+    /, ""); if ($0 != "(value not set)") print; exit }'
}
expect_value() { # what key name expected
  expect_equal "$1" "$(reg_value "$2" "$3")" "$4"
}

window_id() { xdotool search --onlyvisible --name '^tarvel$' 2>/dev/null | head -1; }
window_shown() { [[ -n $(window_id) ]]; }
# Processes by their Windows path: other programs on this machine may run
# a tarvel.exe or a stand-in Word of their own.
path_pattern() {
  local path
  path=$(winepath -w "$1")
  path=${path//\\/\\\\} path=${path//./\\.} path=${path//(/\\(} path=${path//)/\\)}
  printf '%s' "$path"
}
window_running() { pgrep -f "$(path_pattern "$folder/tarvel.exe")" >/dev/null; }
standin_running() { pgrep -f "$(path_pattern "$standin/WordStandInServer.exe")" >/dev/null; }
nothing_installed() { [[ ! -e $folder/tarvel.exe && ! -e $folder/uninstall.exe ]]; }

wine "$standin/WordStandInServer.exe" -regserver Word.Application || { echo "FAIL cannot register the stand-in"; exit 1; }

settings=$(windows_folder LOCALAPPDATA)/tarvel
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvel'
application_key='Software\Classes\Applications\tarvel.exe'
progid_key='Software\Classes\Tarvel.Document'
machine_menu=$(windows_folder ProgramData)/Microsoft/Windows/Start\ Menu/Programs
user_menu=$(windows_folder APPDATA)/Microsoft/Windows/Start\ Menu/Programs
# The setup's arguments; /D= must be the last and takes no quotes.
for flags in "" "/CurrentUser" "/CurrentUser /D=C:\Tarvel-tools"; do
  case=${flags:-no arguments}
  if [[ -z $flags ]]; then
    mode=AllUsers root=HKLM other_root=HKCU menu=$machine_menu other_menu=$user_menu
    folder=$(windows_folder ProgramW6432)/Tarvel
  else
    mode=CurrentUser root=HKCU other_root=HKLM menu=$user_menu other_menu=$machine_menu
    folder=$(windows_folder LOCALAPPDATA)/Programs/Tarvel
    [[ $flags == */D=* ]] && folder=$(winepath -u "${flags#*/D=}")
  fi
  shown_folder=$(winepath -w "$folder")
  rm -rf "$settings"
  # Another program's "Open with" entry, and .doc's handler as it was: the
  # setup and its uninstaller leave both as they find them.
  wine reg add "$root\\Software\\Classes\\.docx\\OpenWithProgids" /v Other.Document /d "" /f >/dev/null 2>&1
  doc_key_before=$(key_exists "$root\\Software\\Classes\\.doc" && echo there || echo missing)
  handler_before=$(reg_value 'HKCR\.doc' /ve)

  started=$(date +%s%N)
  # shellcheck disable=SC2086 # the flags are words
  wine "$setup" /S $flags
  expect_equal "setup's status" "$?" 0
  echo "    $case: installed in $((($(date +%s%N) - started) / 1000000)) ms"
  for file in tarvel.exe tarvel.com Qt5Core.dll Qt5Gui.dll Qt5Widgets.dll platforms/qwindows.dll \
    libstdc++-6.dll COPYRIGHT.txt uninstall.exe; do
    [[ -f $folder/$file ]] && ok || fail "no $file in $folder"
  done
  [[ -f $menu/Tarvel.lnk ]] && ok || fail "no Tarvel.lnk in $menu"
  [[ ! -e $other_menu/Tarvel.lnk ]] && ok || fail "a Tarvel.lnk in $other_menu"

  key="$root\\$uninstall_key"
  expect_value "DisplayName" "$key" DisplayName Tarvel
  expect_value "DisplayVersion" "$key" DisplayVersion "$version"
  expect_value "Publisher" "$key" Publisher "Tarvel developers"
  expect_value "InstallLocation" "$key" InstallLocation "$shown_folder"
  expect_value "UninstallString" "$key" UninstallString "\"$shown_folder\\uninstall.exe\" /$mode"
  size=$(reg_value "$key" EstimatedSize)
  # The files' size in KiB, as Apps & features shows it.
  expect_equal "EstimatedSize" "$((size))" "$(find "$folder" -type f -printf '%s\n' | awk '{ n += $1 } END { print int(n / 1024) }')"
  key_exists "$other_root\\$uninstall_key" && fail "an uninstall key in $other_root" || ok
  command="\"$shown_folder\\tarvel.exe\" --desktop \"%1\""
  expect_value "Open with: the program's command" "$root\\$application_key\\shell\\open\\command" /ve "$command"
  expect_value "Open with: the type's command" "$root\\$progid_key\\shell\\open\\command" /ve "$command"
  for extension in .doc .docx; do
    wine reg query "$root\\Software\\Classes\\$extension\\OpenWithProgids" /v Tarvel.Document >/dev/null 2>&1 &&
      ok || fail "$extension does not list Tarvel.Document among its OpenWithProgids"
  done
  expect_equal ".doc's handler" "$(reg_value 'HKCR\.doc' /ve)" "$handler_before"

  docs=$work/docs-${#flags}
  mkdir -p "$docs"
  printf x >"$docs/a.doc"
  env LC_ALL=zh_CN.UTF-8 wine "$folder/tarvel.com" convert --from doc --to pdf "$(winepath -w "$docs")" \
    >"$work/out" 2>"$work/err" </dev/null
  expect_equal "tarvel.com convert: status" "$?" 0
  [[ -s $docs/a.pdf ]] && ok || fail "tarvel.com convert wrote no a.pdf: $(program_text "$work/err")"
  wait_for 100 eval '! standin_running' && ok || fail "a stand-in Word is left running"

  # As Explorer starts the Start-menu entry: its target, arguments and
  # working folder.
  (cd "$work" && exec env LC_ALL=zh_CN.UTF-8 wine start /unix "$menu/Tarvel.lnk" >/dev/null 2>&1 </dev/null)
  if wait_for 300 window_shown; then
    ok
    wait_for 100 test -f "$settings/LogTab.ini" || true
    [[ -n $shots ]] && import -window root "$shots/installed-window-${case//[^A-Za-z]/-}.png"
    xdotool windowfocus --sync "$(window_id)"
    xdotool key --clearmodifiers alt+F4
    wait_for 100 eval '! window_running' && ok || fail "the window did not close"
  else
    fail "the Start-menu entry showed no window"
  fi
  for file in config.ini path.ini LogTab.ini; do
    [[ -f $settings/$file ]] && ok || fail "no $file in $settings"
  done
  [[ ! -e $folder/config && ! -e $work/config ]] && ok || fail "settings beside the program or in the working folder"

  # Something of the user's in the installation folder stays; so do his
  # settings.
  printf x >"$folder/notes.txt"
  started=$(date +%s%N)
  wine "$folder/uninstall.exe" /S
  expect_equal "uninstaller's status" "$?" 0
  # The uninstaller runs from a copy in the temporary folder, and the call
  # returns at once.
  wait_for 300 nothing_installed && ok || fail "the uninstaller did not finish in 30 seconds"
  wait_for 100 eval '! pgrep -f "Un_A\.exe" >/dev/null' && ok || fail "the uninstaller is still running"
  echo "    $case: uninstalled in $((($(date +%s%N) - started) / 1000000)) ms"
  expect_equal "what is left in the installation folder" "$(cd "$folder" 2>/dev/null && find . | sort | tr '\n' ' ')" ". ./notes.txt "
  [[ ! -e $menu/Tarvel.lnk ]] && ok || fail "Tarvel.lnk is left in $menu"
  for key in "$uninstall_key" "$application_key" "$progid_key"; do
    key_exists "$root\\$key" && fail "$root\\$key is left" || ok
  done
  for extension in .doc .docx; do
    wine reg query "$root\\Software\\Classes\\$extension\\OpenWithProgids" /v Tarvel.Document >/dev/null 2>&1 &&
      fail "$extension still lists Tarvel.Document" || ok
  done
  wine reg query "$root\\Software\\Classes\\.docx\\OpenWithProgids" /v Other.Document >/dev/null 2>&1 &&
    ok || fail "another program's entry in .docx's OpenWithProgids went with ours"
  expect_equal ".doc's key" "$(key_exists "$root\\Software\\Classes\\.doc" && echo there || echo missing)" "$doc_key_before"
  expect_equal ".doc's handler" "$(reg_value 'HKCR\.doc' /ve)" "$handler_before"
  [[ -f $settings/config.ini ]] && ok || fail "the user's settings went with the program"
  rm -rf "$folder"
  wine reg delete "$root\\Software\\Classes\\.docx\\OpenWithProgids" /v Other.Document /f >/dev/null 2>&1
done

[[ ! -d $HOME/.local/share/applications/wine/Programs || -z $(find "$HOME/.local/share/applications/wine" -iname '*tarvel*') ]] &&
  ok || fail "wine put Tarvel into the Linux desktop's menu"

report
