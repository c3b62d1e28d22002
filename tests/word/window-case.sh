#!/usr/bin/env bash
# The window on Windows, under wine and Xvfb with Qt's windows platform
# plugin, as a user meets it: the first start writes config\config.ini,
# config\path.ini and config\LogTab.ini in the working folder; a folder batch
# started from the keyboard ("文件夹中docx转成pdf") drives the stand-in Word,
# registered as "Word.Application" in the caller's wine prefix (WINEPREFIX);
# the log panel then reads the job's messages in the list's order, and the
# PDFs are beside their sources. Then the first size on a laptop's screen
# (1366×768) with Windows set to 150 %: the whole window, scaled, is on the
# screen. Needs Xvfb, xdotool, xclip and ImageMagick.
#
# Usage: tests/word/window-case.sh <folder of tarvel.exe and its DLLs> <folder of the stand-in>
#                                  [screenshot.png, taken during the batch]
#                                  [screenshot.png of the first size at 150 %]
set -uo pipefail
program=$1/tarvel.exe
standin=$2
screenshot=${3:-}
scaled_screenshot=${4:-}
source "$(dirname "$0")/case-lib.sh"
for tool in Xvfb xdpyinfo xdotool xclip import winepath; do
  command -v "$tool" >/dev/null || { echo "FAIL window-case.sh needs $tool"; exit 1; }
done

work=$(mktemp -d)
run=$work/run
# Typed by xdotool, which wine takes in ASCII only.
docs=$work/docs
mkdir -p "$run" "$docs"
export WORDSTANDIN_LOG
WORDSTANDIN_LOG=$(winepath -w "$work/standin.log")

# A common laptop's screen.
screen_width=1366
screen_height=768
start_display ${screen_width}x${screen_height}
window_pid=
cleanup() {
  [[ -n $window_pid ]] && kill "$window_pid" 2>/dev/null
  pkill -9 -f 'WordStandInServer\.exe' 2>/dev/null
  # Wine's desktop process goes before its display does.
  wineserver -k 2>/dev/null
  wineserver -w
  kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

window_id() { xdotool search --onlyvisible --name '^tarvel$' 2>/dev/null | head -1; }
window_shown() { [[ -n $(window_id) ]]; }

# A Chinese Windows: the program's ANSI code page is GBK.
start_window() {
  (cd "$run" && exec env LC_ALL=zh_CN.UTF-8 wine "$program" >"$work/window.out" 2>&1 </dev/null) &
  window_pid=$!
  wait_for 300 window_shown || { fail "the window did not show"; return 1; }
  ok
}

close_window() {
  xdotool windowfocus --sync "$(window_id)"
  xdotool key --clearmodifiers alt+F4
  if wait_for 100 eval '! kill -0 "$window_pid" 2>/dev/null'; then ok; else fail "the window did not close"; fi
  window_pid=
}

ini() { # file: its text (settings files are UTF-8 on every system), without CRs
  iconv -f utf-8 -t utf-8 "$run/config/$1" | tr -d '\r'
}

wine "$standin/WordStandInServer.exe" -regserver Word.Application || { echo "FAIL cannot register the stand-in"; exit 1; }

case="first start"
start_window || { report; exit; }
wait_for 100 test -f "$run/config/LogTab.ini" || true
close_window
for file in config.ini path.ini LogTab.ini; do
  [[ -f $run/config/$file ]] && ok || fail "no config\\$file"
done
grep -qx 'encoding=65001' <(ini config.ini) && ok || fail "config.ini: $(ini config.ini)"
grep -qx '\[txt\]' <(ini config.ini) && ok || fail "config.ini has no [txt]"
grep -qx '\[Global\]' <(ini path.ini) && ok || fail "path.ini: $(ini path.ini)"
grep -qx '\[TarvelFormat\]' <(ini LogTab.ini) && ok || fail "LogTab.ini: $(ini LogTab.ini)"

case="a folder batch from the keyboard"
for name in a b c; do printf x >"$docs/$name.docx"; done
printf x >"$docs/d.doc"
folder=$(winepath -w "$docs")
# Each export takes a while, so that the window can be seen mid-batch.
export WORDSTANDIN_FAIL="ExportAsFixedFormat||slow1500"
start_window || { report; exit; }
wid=$(window_id)
# Wine centres the window; at the top left all of it is on the screen.
xdotool windowmove --sync "$wid" 0 0
xdotool windowfocus --sync "$wid"
# The path field has the focus at the start; Tab leaves it (which saves the
# path) and walks through its two pickers, the output row (a field and its
# picker) and the ten buttons to the last one.
xdotool type --delay 20 "$folder"
for _ in $(seq 14); do xdotool key --delay 50 Tab; done
xdotool key space

exports() {
  local n
  n=$(grep -c '\.ExportAsFixedFormat(' "$work/standin.log" 2>/dev/null)
  echo "${n:-0}"
}
if wait_for 300 eval '(( $(exports) >= 2 ))'; then
  ok
  [[ -n $screenshot ]] && import -window root "$screenshot"
else
  fail "the batch did not reach the second document"
fi
for name in a b c; do
  wait_for 300 test -f "$docs/$name.pdf" && ok || fail "no $name.pdf"
done
[[ ! -e $docs/d.pdf ]] && ok || fail "d.doc is not a .docx"
expect_no_server_left

# The log panel's text, through the clipboard: Ctrl-A and Ctrl-C in the
# "INFO" view, which has the focus once clicked.
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT - 60)) click 1
xdotool key --clearmodifiers ctrl+a ctrl+c
sleep 0.5
log=$(xclip -o -selection clipboard 2>/dev/null | tr -d '\r' | sed -E 's/^\[[^]]*\] ?//')
# Each document's line, then its output's; the batch's summary last.
expected=$(printf '开始转换\n使用 Microsoft Word 转换\n%s\n%s\n%s\n%s\n%s\n%s\nAll done！' "$folder\\a.docx" "$folder\\a.pdf" \
  "$folder\\b.docx" "$folder\\b.pdf" "$folder\\c.docx" "$folder\\c.pdf")
expect_equal "the log" "$(sed '$d' <<<"$log")" "$expected"
summary=$(tail -n 1 <<<"$log")
expect_equal "the summary's counts" "${summary%%，用时*}" "完成：3 个成功，0 个失败，0 个跳过"
close_window
grep -qxF "path=$folder" <(ini path.ini) && ok || fail "path.ini: $(ini path.ini)"

case="the first size at 150 %"
# Windows' display scale is its DPI (144 for 150 %), which wine takes from
# the registry when its server starts.
wineserver -w
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
  /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
wineserver -k 2>/dev/null
wineserver -w
# A first start: no geometry saved.
rm -rf "$run/config"
start_window || { report; exit; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$(window_id)")"
[[ -n $scaled_screenshot ]] && import -window root "$scaled_screenshot"
echo "first size at 150 %: ${WIDTH}x${HEIGHT} at $X,$Y on ${screen_width}x${screen_height}"
# 640 logical pixels wide, scaled: at 100 % only the text would grow.
((WIDTH >= 900)) && ok || fail "not scaled: ${WIDTH}x${HEIGHT}"
((X >= 0 && Y >= 0 && X + WIDTH <= screen_width && Y + HEIGHT <= screen_height)) && ok ||
  fail "off the screen: ${WIDTH}x${HEIGHT} at $X,$Y"
close_window
# The prefix back at 100 %, for whatever runs in it next.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
  /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1

report
