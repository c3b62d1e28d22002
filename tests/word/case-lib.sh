# What the scripted cases under wine share (sourced): a count of checks, and
# the stand-in Word's process. Each script sets $case before its checks.
passed=0
failed=0

fail() {
  echo "FAIL [$case] $*"
  failed=$((failed + 1))
}
ok() { passed=$((passed + 1)); }

expect_equal() { # what actual expected
  if [[ $2 == "$3" ]]; then ok; else fail "$1"$'\n'"    actual:   ${2//$'\n'/$'\n'              }"$'\n'"    expected: ${3//$'\n'/$'\n'              }"; fi
}

# What the program wrote to a pipe or file, as text: UTF-8 whatever wine's
# code page (iconv stops at bytes that are not), without Windows' CR before
# each line end.
program_text() { # file
  iconv -f utf-8 -t utf-8 "$1" | tr -d '\r'
}

servers_left() { pgrep -f 'WordStandInServer\.exe' >/dev/null; }

# Waits up to ten seconds for the stand-in Word to be gone; ends one that
# stays, which fails the case.
expect_no_server_left() {
  local waited=0
  while servers_left && ((waited < 100)); do sleep 0.1; waited=$((waited + 1)); done
  if servers_left; then
    fail "a stand-in Word is left running"
    pkill -9 -f 'WordStandInServer\.exe'
  else
    ok
  fi
}

report() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
}
