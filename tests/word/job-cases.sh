#!/usr/bin/env bash
# The whole conversion job on Windows, under wine: tarvel.exe convert drives
# the stand-in Word as a local server, registered as "Word.Application", in
# the wine prefix of the caller (WINEPREFIX). Each case converts a.doc, b.doc
# and c.doc; b.doc makes Word hang, crash, exit or refuse it, and the case
# checks the messages (in the list's order), the exit status, the outputs,
# how many Words were started and that none is left running.
#
# Usage: tests/word/job-cases.sh <folder of tarvel.exe and its DLLs> <folder of the stand-in>
set -uo pipefail
program=$1/tarvel.exe
# The same program built for consoles: what "tarvel" runs in cmd.exe.
console_program=$1/tarvel.com
standin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WORDSTANDIN_LOG
WORDSTANDIN_LOG=$(winepath -w "$work/standin.log")
source "$(dirname "$0")/case-lib.sh"
# The program runs in a Chinese locale, as on its users' Windows; what it
# writes to a file is UTF-8 all the same.

# Runs one case: its name, target, WORDSTANDIN_FAIL rule, time limit, and
# the content of b.doc. Leaves the run's decoded output in $out and $err,
# its status in $status.
run_case() {
  case=$1
  local target=$2 rule=$3 limit=$4 second=$5
  docs=$work/$case
  mkdir -p "$docs"
  printf x >"$docs/a.doc"
  printf '%s' "$second" >"$docs/b.doc"
  printf x >"$docs/c.doc"
  rm -f "$work/standin.log"
  WORDSTANDIN_FAIL=$rule WORDSTANDIN_BUSY_MS=${busy:-} timeout 120 env LC_ALL=zh_CN.UTF-8 \
    wine "$program" convert --from doc --to "$target" --timeout "$limit" \
    "$(winepath -w "$docs")" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  finish_case
}

finish_case() {
  out=$(program_text "$work/out")
  err=$(program_text "$work/err")
  # A run ends with its summary line; the cases compare what comes before.
  summary=
  local pattern='^(完成|已停止)：[0-9]+ 个成功，[0-9]+ 个失败，[0-9]+ 个跳过，用时 [0-9]+:[0-9][0-9]$'
  if [[ $(tail -n 1 <<<"$out") =~ $pattern ]]; then
    summary=$(tail -n 1 <<<"$out")
    out=$(sed '$d' <<<"$out")
  fi
  expect_no_server_left
}

words_started() { grep -c '^Application created$' "$work/standin.log"; }

shown() { winepath -w "$docs/$1"; }

# What the job says of a list whose second document fails, in order.
failed_second() { # target
  local done_line=$'\n完成！'
  [[ $1 == pdf ]] && done_line=
  printf '开始转换\n使用 Microsoft Word 转换\n%s%s\n%s\n%s%s\nAll done！' "$(shown a.doc)" "$done_line" "$(shown b.doc)" "$(shown c.doc)" "$done_line"
}

wine "$standin/WordStandInServer.exe" -regserver Word.Application || { echo "FAIL cannot register the stand-in"; exit 1; }

for hang in "txt Open" "txt SaveAs" "pdf ExportAsFixedFormat"; do
  read -r target member <<<"$hang"
  run_case "hang in $member" "$target" "$member|b.doc|hang" 3 x
  expect_equal "status" "$status" 1
  expect_equal "standard output" "$out" "$(failed_second "$target")"
  expect_equal "standard error" "$err" "转换超时（3 秒）：$(shown b.doc)"
  expect_equal "a new Word for c.doc" "$(words_started)" 2
  expect_equal "outputs" "$(cd "$docs" && ls | tr '\n' ' ')" "a.doc a.$target b.doc c.doc c.$target "
done

run_case "a crash in SaveAs" txt "SaveAs|b.doc|crash" 60 x
expect_equal "status" "$status" 1
expect_equal "standard output" "$out" "$(failed_second txt)"
[[ $err == "Word 调用 ActiveDocument.SaveAs（$(shown b.txt)） 失败："* ]] && ok || fail "standard error: $err"
expect_equal "a new Word for c.doc" "$(words_started)" 2

run_case "Word exits in Open" pdf "Open|b.doc|exit" 60 x
expect_equal "status" "$status" 1
expect_equal "standard output" "$out" "$(failed_second pdf)"
[[ $err == "Word 调用 Documents.Open（$(shown b.doc)） 失败："* ]] && ok || fail "standard error: $err"
expect_equal "a new Word for c.doc" "$(words_started)" 2

run_case "a password-protected document" txt "" 60 $'PASSWORD secret\n'
expect_equal "status" "$status" 1
expect_equal "standard output" "$out" "$(failed_second txt)"
expect_equal "the summary's counts" "${summary%%，用时*}" "完成：2 个成功，1 个失败，0 个跳过"
expect_equal "standard error" "$err" \
  "Microsoft Word：The password is incorrect. Word cannot open the document. ($(shown b.doc))"
expect_equal "one Word for the list" "$(words_started)" 1

busy=1500 run_case "a busy Word that recovers" txt "" 60 x
expect_equal "status" "$status" 0
expect_equal "outputs" "$(cd "$docs" && ls | tr '\n' ' ')" "a.doc a.txt b.doc b.txt c.doc c.txt "
grep -qx '<busy>' "$work/standin.log" && ok || fail "Word was not busy"

# A stop during a hang: Ctrl-C once Word stops answering on b.doc, in a
# console, so through tarvel.com. The job waits three seconds for the
# document, then ends Word.
case="a stop during a hang"
docs=$work/stop
mkdir -p "$docs"
printf x >"$docs/a.doc"; printf x >"$docs/b.doc"; printf x >"$docs/c.doc"
rm -f "$work/standin.log"
WORDSTANDIN_FAIL="SaveAs|b.doc|hang" env LC_ALL=zh_CN.UTF-8 wine "$console_program" convert --from doc --to txt \
  "$(winepath -w "$docs")" >"$work/out" 2>"$work/err" </dev/null &
runner=$!
for _ in $(seq 600); do grep -qx '<hang>' "$work/standin.log" 2>/dev/null && break; sleep 0.1; done
started=$(date +%s%N)
# To the program's own process: wine turns it into the console's Ctrl-C.
pkill -INT -f 'tarvel\.com convert'
wait "$runner"
status=$?
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
finish_case
expect_equal "status" "$status" 130
((elapsed_ms < 5000)) && ok || fail "the job took ${elapsed_ms} ms to stop"
expect_equal "standard error" "$err" "正在停止：当前文档完成后结束（再按 Ctrl-C 立即退出）"
[[ ! -e $docs/b.txt && ! -e $docs/c.txt ]] && ok || fail "nothing after the stop is written"
echo "    stopped in ${elapsed_ms} ms"

# The program killed outright during a hang: the Word it started goes with
# it, as Windows ends a job object's processes when its last handle closes.
case="the program killed during a hang"
docs=$work/killed
mkdir -p "$docs"
printf x >"$docs/a.doc"; printf x >"$docs/b.doc"
rm -f "$work/standin.log"
WORDSTANDIN_FAIL="SaveAs|b.doc|hang" env LC_ALL=zh_CN.UTF-8 wine "$program" convert --from doc --to txt \
  "$(winepath -w "$docs")" >"$work/out" 2>"$work/err" </dev/null &
for _ in $(seq 600); do grep -qx '<hang>' "$work/standin.log" 2>/dev/null && break; sleep 0.1; done
servers_left && ok || fail "no Word was running"
pkill -KILL -f 'tarvel\.exe convert'
{ wait; } 2>/dev/null  # bash would report the kill
finish_case

# Explorer opens no console beside the window program; the console twin
# answers in the terminal, as tarvel.exe does.
case="the window program and its console twin"
subsystem() { x86_64-w64-mingw32-objdump -p "$1" | awk '$1 == "Subsystem" {print $2}'; }
expect_equal "tarvel.exe is a window program" "$(subsystem "$program")" 00000002
expect_equal "tarvel.com is a console program" "$(subsystem "$console_program")" 00000003
docs=$work/twin
mkdir -p "$docs"
printf x >"$docs/a.doc"
for which in "$program" "$console_program"; do
  rm -f "$docs/a.txt"
  env LC_ALL=zh_CN.UTF-8 wine "$which" convert --from doc --to txt "$(winepath -w "$docs")" \
    >"$work/out" 2>"$work/err" </dev/null
  status=$?
  finish_case
  expect_equal "$(basename "$which"): status" "$status" 0
  expect_equal "$(basename "$which"): standard output" "$out" $'开始转换\n使用 Microsoft Word 转换\n'"$(shown a.doc)"$'\n完成！\nAll done！'
  expect_equal "$(basename "$which"): standard error" "$err" ""
  expect_equal "$(basename "$which"): the summary's counts" "${summary%%，用时*}" "完成：1 个成功，0 个失败，0 个跳过"
done

# Tracked changes through the whole program: a text file and a PDF without
# comments hold the document's final text, a PDF with markup its changes as
# they stand. The stand-in writes the text after its line on the call.
case="a reviewed document"
docs=$work/reviewed
mkdir -p "$docs"
printf 'Kept [+inserted+][-deleted-] end' >"$docs/a.doc"
for run in "txt|Kept inserted end" "pdf --comments 0|Kept inserted end" \
  "pdf --comments 1|Kept [+inserted+][-deleted-] end"; do
  IFS='|' read -r options expected <<<"$run"
  read -r target _ <<<"$options"
  rm -f "$docs/a.$target" "$work/standin.log"
  # shellcheck disable=SC2086 # the options are words
  env LC_ALL=zh_CN.UTF-8 wine "$program" convert --from doc --to $options "$(winepath -w "$docs")" \
    >"$work/out" 2>"$work/err" </dev/null
  status=$?
  finish_case
  expect_equal "$options: status" "$status" 0
  expect_equal "$options: the output's text" "$(tail -n +2 "$docs/a.$target" 2>/dev/null)" "$expected"
done

report
