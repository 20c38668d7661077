#!/usr/bin/env bash
# Builds everything and plays the sample experiment (the simple circuit).
#
#   scripts/play.sh [labplayer options...]
#
# With a display ($DISPLAY or $WAYLAND_DISPLAY) the player opens its window
# and you play. Without one it plays headless by itself (--autoplay) and
# saves screenshots of a few frames ("DISPLAY= WAYLAND_DISPLAY= scripts/play.sh"
# does that on a desktop too). A display that cannot show a window (SDL then
# falls back to an invisible one, which the player refuses) plays headless
# as well. Extra arguments go to labplayer as they
# are (for example --window-size 1920x1080, --quality 1, --frames 600).
#
# Everything it makes is under the build folder's "play" folder: the data
# folder with the bundles, the log, the scene dump and the screenshots.
# LAB_PLAY_BUILD picks another build folder of the default preset;
# LAB_TOKEN, when set, goes into the launch text as the session token;
# LAB_PLAY_SKIP_BUILD=1 skips installing and building (the build is ready).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${LAB_PLAY_BUILD:-$root/build/default}"

if [ "${LAB_PLAY_SKIP_BUILD:-}" != 1 ]; then
  bash scripts/install-deps.sh
  cmake --preset default -B "$build"
  cmake --build "$build" -j "$(nproc)"
fi

player="$build/src/app/labplayer"
content="$build/content-root"
script="$content/scripts/simple_circuit.json"
play="$build/play"
for need in "$player" "$script" "$content/win" "$build/resources"; do
  if [ ! -e "$need" ]; then
    echo "play.sh: the build did not make $need" >&2
    exit 1
  fi
done

# The bundles go where the bundle loader reads them: <data>/win/<abPath>/<ab>.ab
# with each bundle's version.json beside it, as the bundle update leaves
# them after a download from the content server. Until that update is part
# of the player, the packed content root is copied in instead. A fresh copy
# every time, so a rebuilt bundle is never shadowed by an old one.
mkdir -p "$play/data"
rm -rf "$play/data/win"
cp -R "$content/win" "$play/data/win"

# The launch text the host app would pass: Base64 of the launch JSON.
json_text() {
  local s="$1"
  s="${s//\\/\\\\}"
  s="${s//\"/\\\"}"
  printf '"%s"' "$s"
}
launch="{\"exePath\":$(json_text "$script")"
launch+=",\"userInfo\":{\"id\":1,\"username\":\"体验用户\",\"permission\":1,\"headportrait\":\"sys/386.webp\"}"
launch+=",\"expInfo\":{\"markname\":\"simple_circuit\"}"
if [ -n "${LAB_TOKEN:-}" ]; then launch+=",\"token\":$(json_text "$LAB_TOKEN")"; fi
launch+=",\"userAgent\":\"labplayer play.sh\",\"expType\":\"single\"}"
launch_arg="unity$(printf '%s' "$launch" | base64 -w0)"

# Options of ours that the caller's arguments replace.
given() {
  local want="$1" a
  shift
  for a in "$@"; do
    case "$a" in "$want" | "$want="*) return 0 ;; esac
  done
  return 1
}
args=()
given --data-dir "$@" || args+=(--data-dir "$play/data")
given --resources "$@" || args+=(--resources "$build/resources")
log="$play/log.txt"
if given --log-file "$@"; then log=""; else
  rm -f "$log"
  args+=(--log-file "$log")
fi
given --dump-scene "$@" || args+=(--dump-scene "$play/scene.json")

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "play.sh: playing in a window; the log goes to $play/log.txt"
  status=0
  "$player" "${args[@]}" "$@" "$launch_arg" || status=$?
  if [ "$status" -eq 0 ]; then exit 0; fi
  # A display that cannot give us a window: SDL fell back to an invisible
  # one (the player says which driver and refuses it), or no GL, no access.
  if [ -n "$log" ] && grep -Eq 'Window: on screen .*SDL video driver (offscreen|dummy)$' "$log"; then
    echo "play.sh: the display cannot show a window (SDL fell back to an invisible one); playing headless instead" >&2
  else
    echo "play.sh: the window run ended with status $status; playing headless instead" >&2
  fi
  if [ -n "$log" ]; then rm -f "$log"; fi
fi

# Headless: no window, no sound device, the deterministic clock; autoplay
# presses each step's control and quits a moment after the end page.
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
shots="$play/screenshots"
given --headless "$@" || args+=(--headless)
given --autoplay "$@" || args+=(--autoplay)
if given --screenshot-dir "$@" || given --screenshot-at "$@"; then
  shots=""  # the caller's
else
  rm -rf "$shots"
  # The start page, the first board, the animations, the yellow card, the
  # last board and the end page of the sample run (it ends near frame 230).
  args+=(--screenshot-dir "$shots" --screenshot-at "10,30,60,120,140,200")
fi
echo "play.sh: playing headless with autoplay"
status=0
"$player" "${args[@]}" "$@" "$launch_arg" || status=$?
if [ -n "$shots" ] && [ -d "$shots" ] && compgen -G "$shots/*.png" >/dev/null; then
  echo "play.sh: screenshots in $shots:"
  ls -1v "$shots"
fi
if [ -n "$log" ]; then echo "play.sh: log in $log"; fi
exit "$status"
