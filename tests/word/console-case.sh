#!/usr/bin/env bash
# What tarvel.com writes under wine on a Western Windows (code page 1252,
# from LC_ALL=en_US.UTF-8) and on a Chinese one (936, from zh_CN.UTF-8).
# To pipes: the help, a refusal and a conversion's messages are their UTF-8
# bytes, without a byte-order mark. In a console: the Chinese is shown as
# characters on a 1252 console, read back from the console's screen by
# tst_standardstream (wine opens a console only with a display, so under
# Xvfb). The stand-in Word is registered as "Word.Application" in the
# caller's wine prefix (WINEPREFIX).
#
# Usage: TARVEL_QT=<Qt for MinGW> tests/word/console-case.sh <folder of tarvel.com and its DLLs>
#                                   <folder of the stand-in> <tst_standardstream.exe>
set -uo pipefail
here=$(dirname "$0")
console_program=$1/tarvel.com
standin=$2
stream_test=$3
source "$here/case-lib.sh"
work=$(mktemp -d)
xvfb=
cleanup() {
  if [[ -n $xvfb ]]; then
    # Wine's desktop process goes before its display does.
    wineserver -k 2>/dev/null
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
export WORDSTANDIN_LOG
WORDSTANDIN_LOG=$(winepath -w "$work/standin.log")
# File names through the Linux locale need it to exist.
locale -a | grep -qix 'en_US.utf8' || localedef -i en_US -f UTF-8 en_US.UTF-8

# Runs tarvel.com under LC_ALL=$locale with each standard stream into a
# pipe; leaves the raw bytes in $work/out and $work/err, the text in $out
# and $err, the status in $status.
piped() { # arguments...
  (
    env LC_ALL="$locale" wine "$console_program" "$@" </dev/null 2>&1 1>&3 3>&- | cat >"$work/err"
    exit "${PIPESTATUS[0]}"
  ) 3>&1 | cat >"$work/out"
  status=${PIPESTATUS[0]}
  out=$(program_text "$work/out")
  err=$(program_text "$work/err")
}

first_bytes() { head -c "$2" "$1" | od -An -tx1 | tr -d ' \n'; }

wine "$standin/WordStandInServer.exe" -regserver Word.Application || { echo "FAIL cannot register the stand-in"; exit 1; }

for run in "en_US.UTF-8 cp1252 Active code page" "zh_CN.UTF-8 gbk 当前代码页"; do
  read -r locale code_page said <<<"$run"
  # Wine keeps the locale its server started with.
  wineserver -w
  # cmd.exe, unlike tarvel.com, writes to a pipe in the ANSI code page.
  case="$locale: wine's language and code page"
  shown=$(env LC_ALL="$locale" wine cmd /c chcp </dev/null | iconv -f "$code_page" -t utf-8)
  [[ $shown == "$said"* ]] && ok || fail "wine did not take $locale: $shown"

  case="$locale: tarvel.com --help into a pipe"
  piped --help
  expect_equal "status" "$status" 0
  # "用法：", with nothing before it.
  expect_equal "the first bytes" "$(first_bytes "$work/out" 9)" e794a8e6b395efbc9a
  expect_equal "the first line" "$(head -n 1 <<<"$out")" "用法："
  [[ $out == *"不带参数时打开转换窗口"* && $out != *"?"* ]] && ok || fail "the help: $out"

  case="$locale: a refusal into a pipe"
  piped convert --to txt 'C:\缺少的文件夹\报告.doc'
  expect_equal "status" "$status" 2
  expect_equal "the refusal" "$(head -n 1 <<<"$err")" 'tarvel: 不存在：C:\缺少的文件夹\报告.doc'
  expect_equal "standard output" "$out" ""

  case="$locale: tarvel.com convert into a pipe"
  docs=$work/$locale
  mkdir -p "$docs"
  printf x >"$docs/a.doc"
  piped convert --from doc --to txt "$(winepath -w "$docs")"
  expect_equal "status" "$status" 0
  expect_equal "standard output" "$(sed '$d' <<<"$out")" $'开始转换\n使用 Microsoft Word 转换\n'"$(winepath -w "$docs/a.doc")"$'\n完成！\nAll done！'
  [[ $(tail -n 1 <<<"$out") == "完成：1 个成功，0 个失败，0 个跳过，用时 "* ]] && ok || fail "the summary: $out"
  expect_equal "standard error" "$err" ""
done

case="a console on code page 1252"
if command -v Xvfb >/dev/null; then
  wineserver -w
  display=
  for n in $(seq 121 150); do
    [[ -e /tmp/.X$n-lock ]] || { display=:$n; break; }
  done
  Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
  shown=$(DISPLAY=$display LC_ALL=zh_CN.UTF-8 bash "$here/wine-qt.sh" "$stream_test" consoleShowsCharacters 2>&1)
  grep -q '^PASS   : tst_StandardStream::consoleShowsCharacters()' <<<"$shown" && ok || fail "$shown"
else
  fail "console-case.sh needs Xvfb for a console"
fi

report
