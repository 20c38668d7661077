#!/usr/bin/env bash
# Builds everything and plays the sample experiment.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"
if [ -x build/default/src/app/labplayer ]; then
  exec build/default/src/app/labplayer "$@"
fi
echo "play.sh: the player executable is not built yet; built the libraries and ran nothing else."
