#!/usr/bin/env bash
# Renews the pictures of a run that README.md and docs/player.md show
# (docs/screenshots/play-*.png): plays the sample headless with autoplay
# through scripts/play.sh (which builds what it needs first) and copies the
# pictures autoplay names by what they show. Run it after changing a
# template, a plugin or the sample.
#
#   scripts/screenshots.sh      (LAB_PLAY_SKIP_BUILD=1 skips the build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${LAB_PLAY_BUILD:-$(pwd)/build/default}"
DISPLAY='' WAYLAND_DISPLAY='' bash scripts/play.sh --window-size 1920x1080 >/dev/null 2>&1 || true
shots="$build/play/screenshots"
# Autoplay's name -> the name in docs/screenshots.
for pair in start-page:play-start-page board:play-first-board yellow-card:play-yellow-card \
  results-screen:play-results-screen report-view:play-report-view; do
  from="$shots/${pair%%:*}.png"
  to="docs/screenshots/${pair#*:}.png"
  if [ ! -f "$from" ]; then
    echo "screenshots.sh: the run made no ${pair%%:*}.png (see $build/play/log.txt)" >&2
    exit 1
  fi
  cp "$from" "$to"
  echo "screenshots.sh: $to"
done
