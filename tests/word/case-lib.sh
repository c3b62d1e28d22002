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

# Polls up to a time limit (tenths of a second) for a command to succeed.
wait_for() { # tenths command...
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# A virtual screen of WIDTHxHEIGHT on a free display, for wine's windows:
# sets DISPLAY, and xvfb to the server's process, which the caller ends.
# Wine's desktop process lives as long as its wine server, and one started
# by a program run without a display would swallow every window: the
# server starts anew on this display.
start_display() { # WIDTHxHEIGHT
  local n
  display=
  for n in $(seq 90 120); do
    [[ -e /tmp/.X$n-lock ]] || { display=:$n; break; }
  done
  Xvfb "$display" -screen 0 "$1"x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=$display
  wait_for 100 eval 'xdpyinfo >/dev/null 2>&1' || true
  wineserver -k 2>/dev/null
  wineserver -w
}
