#!/usr/bin/env bash
# The control read through AT-SPI as a screen reader reads it: a private X display, a private
# session bus with the accessibility bus of at-spi2-core on it, the demo form with Qt's bridge on,
# and the transcript of tests/accessibility/atspi_client.py compared with the stored one.
#   run_atspi_test.sh HOST EXPECTED [--bless]
# With --bless the transcript is written to EXPECTED instead.
set -euo pipefail
host=$1 expected=$2 bless=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  # Only what this run started, newest first.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own, at a number others on this machine are unlikely to take (they start at
# 0 or 99): ours once its lock names our server and its socket is there. It never resets: the
# accessibility bus's launcher leaving as its first client must not turn the program away.
start_display() {
  local n pid
  for _ in $(seq 20); do
    n=$((200 + RANDOM % 700))
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 640x480x24 -nolisten tcp -noreset 2>"$work/xvfb.log" &
    pid=$!
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      if [ -S "/tmp/.X11-unix/X$n" ] && [ "$(tr -d ' ' <"/tmp/.X$n-lock" 2>/dev/null)" = "$pid" ]; then
        pids+=("$pid")
        export DISPLAY=":$n"
        return 0
      fi
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  return 1
}
start_display || { cat "$work/xvfb.log"; echo "no X display" >&2; exit 1; }

# A session bus of our own; the accessibility bus and its registry start on it.
dbus-daemon --session --nofork --print-address=4 --nopidfile 4>"$work/bus" 2>"$work/dbus.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.1; done
[ -s "$work/bus" ] || { cat "$work/dbus.log"; echo "no session bus" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
/usr/libexec/at-spi-bus-launcher --launch-immediately 2>"$work/launcher.log" &
pids+=($!)

# The screen reader first, as on a desktop: the program must know of its listeners from its
# start (a listener that comes while the program starts up may never be heard of there).
export LC_ALL=C XDG_RUNTIME_DIR="$work"
export ATSPI_READY_FILE="$work/listening" VELMONTH_HOST_PID_FILE="$work/host.pid"
${ATSPI_CLIENT:-/usr/bin/python3 $here/atspi_client.py} >"$work/transcript" 2>"$work/client.log" &
client=$!
pids+=("$client")
client_failed() {
  cat "$work/client.log" "$work/host.log" "$work/transcript" >&2
  exit 1
}
for _ in $(seq 600); do
  [ -e "$ATSPI_READY_FILE" ] && break
  kill -0 "$client" 2>/dev/null || break
  sleep 0.1
done
[ -e "$ATSPI_READY_FILE" ] || { echo "the screen reader's listeners never came" >&2; client_failed; }

# The program as a person starts it, with a fixed today and English month names.
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  "$host" --today 2026-12-12 --window >"$work/host.log" 2>&1 </dev/null &
pids+=($!)
echo $! >"$VELMONTH_HOST_PID_FILE.new" && mv "$VELMONTH_HOST_PID_FILE.new" "$VELMONTH_HOST_PID_FILE"
wait "$client" || client_failed
if [ "$bless" = --bless ]; then
  cp "$work/transcript" "$expected"
  exit 0
fi
if ! diff -u "$expected" "$work/transcript"; then
  echo "the accessible tree differs from $expected (scripts/bless rewrites it on purpose)" >&2
  exit 1
fi
echo "the tree and the events are as stored"
