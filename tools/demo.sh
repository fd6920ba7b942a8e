#!/usr/bin/env bash
# The main job: the telephone dictation server ringmoor on the line simulator, with its engines.
#
#   tools/demo.sh [build folder]      (./build.sh demo builds first and then runs this)
#
# Everything runs in a private root folder (DICTSUITE_ROOT, default build/demo-root): the line
# simulator with three voice modems, the engine registered for the server, a demo user account,
# and ringmoor itself (on Qt's offscreen platform when there is no display). Ctrl+C ends it all.
set -euo pipefail
ROOT_DIR="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT_DIR/build}" && pwd)"
export DICTSUITE_ROOT="${DICTSUITE_ROOT:-$BUILD/demo-root}"

LINESIM="$BUILD/tools/linesim/linesim"
RINGMOOR="$BUILD/phone/app/ringmoor"
DEMOINST="$BUILD/phone/app/ringmoor_demoinst"
ENGINE="$BUILD/engine/app/corvane"

if [[ ! -x "$RINGMOOR" || ! -x "$LINESIM" || ! -x "$DEMOINST" || ! -x "$ENGINE" ]]; then
  echo "Building the server, the line simulator and the engine..."
  cmake --build "$BUILD" --target ringmoor ringmoor_demoinst linesim corvane
fi

mkdir -p "$DICTSUITE_ROOT/config"
cat > "$DICTSUITE_ROOT/config/linesim.conf" <<'CONF'
ring_ms = 1000
max_rings = 10
[modem "Voice Modem 1"]
port = ttyS0
[modem "Voice Modem 2"]
port = ttyS1
[modem "Voice Modem 3"]
port = ttyS2
CONF

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
fi

pids=()
server=""
# Ctrl+C reaches this script only (the server and the simulator run in sessions of their own):
# the server is asked to stop as File -> Exit would (its calls are saved and filed), and the
# simulator goes once the server has ended.
cleanup() {
  trap - EXIT INT TERM HUP
  if [[ -n "$server" ]] && kill -TERM "$server" 2>/dev/null; then
    echo "Stopping ringmoor (calls in progress are saved and filed)..."
    wait "$server" 2>/dev/null || true
  fi
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$LINESIM" quit >/dev/null 2>&1 || true
}
trap cleanup EXIT INT TERM HUP

echo "Root folder: $DICTSUITE_ROOT"
setsid "$LINESIM" serve --config "$DICTSUITE_ROOT/config/linesim.conf" &
pids+=($!)
for _ in $(seq 50); do
  "$LINESIM" status >/dev/null 2>&1 && break
  sleep 0.1
done

# the engine the server starts for each line, registered as the installer would
"$ENGINE" /RegServer
# the installed version and folder, and a caller's account: user id 1001, password 1234
"$DEMOINST" Demo 1001 1234

setsid "$RINGMOOR" &
server=$!

display_note=""
[[ -n "${QT_QPA_PLATFORM:-}" ]] && display_note="(No display: it runs on the Qt platform \"$QT_QPA_PLATFORM\".)"
cat <<MSG

ringmoor is running (process $server) with three simulated voice modems.
$display_note

Call in by hand from another terminal (the same root folder):

  export DICTSUITE_ROOT="$DICTSUITE_ROOT"
  $LINESIM call 1 -i

then, once the greeting has ended, type commands: "digits 1001#" (user id), "digits 1234#"
(password), "record heard.wav", "play speech.wav", "hangup". Or in one go (the keys wait 7 s for
the greeting; heard.wav gets what the server said):

  $LINESIM call 1 --digits-after 7000 --digits 1001#1234# --record heard.wav --hangup-after 20

Recordings land in $DICTSUITE_ROOT/data/ringmoor/Root/, named after the user
(Demo_0001_<date>_<time>.wav for the demo account's first).

The line's state: $LINESIM status.  Press Ctrl+C here to stop everything.
MSG
wait "$server"
