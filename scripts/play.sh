#!/usr/bin/env bash
# Builds what a play needs (the player, its tools, labserver and the packed
# content; not the tests, benchmarks or fuzz harnesses) and plays the
# sample experiment (the simple circuit), or an author's experiment from
# its source folder. At the end it prints the run's score, time and stored
# record, and the picture of its results screen.
#
#   scripts/play.sh [--experiment DIR [--watch]] [labplayer options...]
#
# --experiment DIR plays the experiment in DIR (script.json, its template,
# clips, models, sounds, pictures) with the player's plugin bundles: the
# player checks the folder, packs it into the development server's content
# folder and plays it. --watch keeps the player running: a change to any
# file of DIR is checked, packed and reloaded in the running player; a change
# with checker errors shows the findings on screen instead (a headless
# watch runs without autoplay until Ctrl-C).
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
# LAB_TOKEN, when set, goes into the launch text as the session token (the
# development server started for the run knows it);
# LAB_PLAY_SKIP_BUILD=1 skips installing and building (the build is ready).
set -euo pipefail
experiment=""
watch=""
rest=()
while [ $# -gt 0 ]; do
  case "$1" in
    --experiment)
      [ $# -ge 2 ] || { echo "play.sh: --experiment needs a folder" >&2; exit 2; }
      experiment="$2"
      shift 2
      ;;
    --experiment=*) experiment="${1#--experiment=}"; shift ;;
    --watch) watch=1; shift ;;
    *) rest+=("$1"); shift ;;
  esac
done
if [ -n "$watch" ] && [ -z "$experiment" ]; then
  echo "play.sh: --watch needs --experiment DIR" >&2
  exit 2
fi
if [ -n "$experiment" ]; then
  if [ ! -f "$experiment/script.json" ]; then
    echo "play.sh: $experiment has no script.json (an experiment's source folder has one)" >&2
    exit 2
  fi
  experiment="$(cd "$experiment" && pwd)"
fi
set -- ${rest[@]+"${rest[@]}"}
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${LAB_PLAY_BUILD:-$root/build/default}"

if [ "${LAB_PLAY_SKIP_BUILD:-}" != 1 ]; then
  bash scripts/install-deps.sh
  cmake --preset default -B "$build"
  # Only the targets a play uses: a first build takes half the time of the
  # whole tree (scripts/test.sh builds everything).
  cmake --build "$build" -j "$(nproc)" --target labplayer labcheck abpack labserver lab_content
fi

player="$build/src/app/labplayer"
content="$build/content-root"
script="$content/scripts/simple_circuit.json"
markname=simple_circuit
play="$build/play"
# An author's experiment is packed by the player into the server's folder.
served="$content"
if [ -n "$experiment" ]; then
  markname="$(basename "$experiment")"
  served="$play/author-content"
  script="$served/scripts/$markname.json"
  mkdir -p "$served"
fi
for need in "$player" "$content/win" "$build/resources"; do
  if [ ! -e "$need" ]; then
    echo "play.sh: the build did not make $need" >&2
    exit 1
  fi
done
if [ -z "$experiment" ] && [ ! -e "$script" ]; then
  echo "play.sh: the build did not make $script" >&2
  exit 1
fi

# The bundles come into the data folder through the player's bundle update,
# from labserver's content folder (or, without the server, straight from
# the packed content root): a rebuilt bundle has a new version and is
# downloaded again.
mkdir -p "$play/data"

# --- the development server for the run ---------------------------------
# labserver on a free loopback port: the API server (the run's record, its
# progress and its result), the avatars, and the content folder. Stopped
# when this script ends, however it ends. LAB_PLAY_NO_SERVER=1 plays
# without it (every request then fails and the results screen comes after
# its five-second fallback).
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
trap stop_server EXIT
server_args=()
if [ -z "${LAB_PLAY_NO_SERVER:-}" ] && [ -x "$build/tools/labserver/labserver" ]; then
  : "${LAB_TOKEN:=play-token}"
  rm -f "$play/labserver.db" "$play/labserver.port"
  "$build/tools/labserver/labserver" --host 127.0.0.1 --port 0 --port-file "$play/labserver.port" \
    --db "$play/labserver.db" --content "$served" --data "$play/feedback" --log "$play/labserver.log" \
    --user "1:$LAB_TOKEN:体验用户:sys/386.png" >/dev/null &
  server_pid=$!
  for _ in $(seq 100); do
    [ -s "$play/labserver.port" ] && break
    sleep 0.05
  done
  if [ ! -s "$play/labserver.port" ]; then
    echo "play.sh: labserver did not start; see $play/labserver.log" >&2
    exit 1
  fi
  server="http://127.0.0.1:$(cat "$play/labserver.port")"
  server_args=(--api-url "$server/api8101/brel" --avatar-url "$server" --content-url "$server/content")
  echo "play.sh: labserver at $server (records in $play/labserver.db, log in $play/labserver.log)"
fi
# --- end of the development server ----------------------------------------

# The launch text the host app would pass: Base64 of the launch JSON.
json_text() {
  local s="$1"
  s="${s//\\/\\\\}"
  s="${s//\"/\\\"}"
  printf '"%s"' "$s"
}
launch="{\"exePath\":$(json_text "$script")"
# A student (permission 0); 1 would mark the quiz's right answers, for teachers.
launch+=",\"userInfo\":{\"id\":1,\"username\":\"体验用户\",\"permission\":0,\"headportrait\":\"sys/386.png\"}"
launch+=",\"expInfo\":{\"markname\":$(json_text "$markname")}"
if [ -n "${LAB_TOKEN:-}" ]; then launch+=",\"token\":$(json_text "$LAB_TOKEN")"; fi
launch+=",\"userAgent\":\"labplayer play.sh\",\"expType\":\"single\"}"
# The launch text (it carries the token) goes through a file only this user
# can read, not the command line that every local user can see.
launch_file="$play/launch.txt"
(umask 077 && printf 'unity%s\n' "$(printf '%s' "$launch" | base64 -w0)" > "$launch_file")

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
if [ -n "$experiment" ]; then
  args+=(--experiment "$experiment" --experiment-out "$served")
  if [ -n "$watch" ]; then args+=(--watch); fi
fi
given --data-dir "$@" || args+=(--data-dir "$play/data")
given --resources "$@" || args+=(--resources "$build/resources")
log="$play/log.txt"
if given --log-file "$@"; then log=""; else
  rm -f "$log"
  args+=(--log-file "$log")
fi
given --dump-scene "$@" || args+=(--dump-scene "$play/scene.json")
args+=("${server_args[@]}")

# What the run came to, in a few lines: its record on the server (score,
# time, finished or not) and the picture of its results screen.
summary() {
  local shots_dir="$1"
  if [ -n "$server_pid" ] && [ -s "$play/labserver.db" ] && command -v sqlite3 >/dev/null; then
    local row
    row="$(sqlite3 -separator ' ' "$play/labserver.db" \
      "SELECT id, IFNULL(score, '-'), IFNULL(time, '-'), IFNULL(lodstate, 0) FROM records ORDER BY id DESC LIMIT 1" 2>/dev/null || true)"
    if [ -n "$row" ]; then
      read -r id score time lodstate <<<"$row"
      local state="not finished"
      [ "$lodstate" = 1 ] && state="finished"
      echo "play.sh: the run: score $score, time $time, $state; stored as record $id in $play/labserver.db"
    else
      echo "play.sh: the run stored no record (the start page was not pressed)"
    fi
  elif [ -z "$server_pid" ]; then
    echo "play.sh: no server, so no record was stored"
  fi
  if [ -n "$shots_dir" ] && [ -f "$shots_dir/results-screen.png" ]; then
    echo "play.sh: results screen: $shots_dir/results-screen.png"
  fi
  if [ -n "$log" ]; then echo "play.sh: log in $log"; fi
}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "play.sh: playing in a window; the log goes to $play/log.txt"
  status=0
  "$player" "${args[@]}" "$@" --launch-file "$launch_file" || status=$?
  if [ "$status" -eq 0 ]; then
    summary ""
    exit 0
  fi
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
# presses each step's control, then on the results screen opens and closes
# the report and presses quit.
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
shots="$play/screenshots"
given --headless "$@" || args+=(--headless)
# A watch keeps the experiment up for its author: no autoplay, until Ctrl-C.
if [ -z "$watch" ]; then given --autoplay "$@" || args+=(--autoplay); fi
if given --screenshot-dir "$@" || given --screenshot-at "$@"; then
  shots=""  # the caller's
elif [ -n "$experiment" ]; then
  rm -rf "$shots"
  # Another experiment's frames: its start, then every ten seconds for a
  # minute; the frame limit is a run's longest (59 minutes), so that the
  # last screenshot does not end the run.
  args+=(--screenshot-dir "$shots" --screenshot-at "10,60,120,180,240,300,600,900,1200,1500,1800")
  given --frames "$@" || given --seconds "$@" || args+=(--frames 106200)
else
  rm -rf "$shots"
  # Autoplay names its pictures by what they show: start-page, board (the
  # first board over the circuit), yellow-card, results-screen, report-view.
  args+=(--screenshot-dir "$shots")
fi
if [ -n "$watch" ]; then
  echo "play.sh: playing headless and watching $experiment (Ctrl-C ends)"
else
  echo "play.sh: playing headless with autoplay"
fi
status=0
"$player" "${args[@]}" "$@" --launch-file "$launch_file" || status=$?
if [ -n "$shots" ] && [ -d "$shots" ] && compgen -G "$shots/*.png" >/dev/null; then
  echo "play.sh: screenshots in $shots: $(cd "$shots" && ls -1v | tr '\n' ' ')"
fi
summary "$shots"
exit "$status"
