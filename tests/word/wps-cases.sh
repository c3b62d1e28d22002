#!/usr/bin/env bash
# The whole conversion job on Windows with WPS Writer in place of Word,
# under wine: the stand-in local server is registered as "KWPS.Application"
# only (Word.Application unregistered), in the wine prefix of the caller
# (WINEPREFIX). tarvel.exe convert says which office it uses, converts
# with it, and [engine] office=word in config\config.ini refuses it with
# Word's own failure to start.
#
# Usage: tests/word/wps-cases.sh <folder of tarvel.exe and its DLLs> <folder of the stand-in>
set -uo pipefail
program=$1/tarvel.exe
standin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"; wine "$standin/WordStandInServer.exe" -unregserver KWPS.Application' EXIT
export WORDSTANDIN_LOG
WORDSTANDIN_LOG=$(winepath -w "$work/standin.log")
source "$(dirname "$0")/case-lib.sh"

# Converts the folder $docs from doc to $1, from the folder $work/run (where
# config\ is looked for); the output, decoded, in $out and $err.
convert() {
  rm -f "$work/standin.log"
  (cd "$work/run" && env LC_ALL=zh_CN.UTF-8 timeout 120 wine "$program" convert --from doc --to "$1" \
    "$(winepath -w "$docs")" >"$work/out" 2>"$work/err" </dev/null)
  status=$?
  out=$(program_text "$work/out" | sed '$d')
  err=$(program_text "$work/err")
  expect_no_server_left
}

wine "$standin/WordStandInServer.exe" -unregserver Word.Application
wine "$standin/WordStandInServer.exe" -regserver KWPS.Application || { echo "FAIL cannot register the stand-in"; exit 1; }
mkdir -p "$work/run"

for target in txt pdf; do
  case="WPS alone, to $target"
  docs=$work/$target
  mkdir -p "$docs"
  printf 'Kept [+inserted+] end' >"$docs/a.doc"
  convert "$target"
  done_line=$'\n完成！'
  [[ $target == pdf ]] && done_line=
  expect_equal "status" "$status" 0
  expect_equal "standard output" "$out" $'开始转换\n使用 WPS 文字转换\n'"$(winepath -w "$docs/a.doc")$done_line"$'\nAll done！'
  expect_equal "standard error" "$err" ""
  # A text reads as the document does with its changes accepted; a PDF
  # shows them, as Word's "document with markup".
  shown="Kept inserted end"
  [[ $target == pdf ]] && shown="Kept [+inserted+] end"
  expect_equal "the output's text" "$(tail -n +2 "$docs/a.$target" 2>/dev/null)" "$shown"
  expect_equal "one WPS started" "$(grep -c '^Application created$' "$work/standin.log")" 1
done

case="office=word with WPS alone"
docs=$work/word
mkdir -p "$docs" "$work/run/config"
printf x >"$docs/a.doc"
printf '[engine]\r\noffice=word\r\n' >"$work/run/config/config.ini"
convert txt
[[ $status != 0 ]] && ok || fail "status 0"
[[ $out != *使用* ]] && ok || fail "an office was announced: $out"
[[ $err == "无法启动 Word（Word.Application）：0x800401F3 CO_E_CLASSSTRING"* ]] && ok || fail "standard error: $err"
[[ ! -e $docs/a.txt ]] && ok || fail "a.txt was written"

report
