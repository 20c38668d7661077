#!/usr/bin/env bash
# The whole test suite from a fresh clone: installs the Debian packages,
# configures, builds (tests and benchmarks) and runs CTest. Exits non-zero
# on any failure. Usage: scripts/test.sh [preset]   (default | debug | asan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
case "$preset" in
  default | debug | asan) ;;
  *) echo "usage: scripts/test.sh [default|debug|asan]" >&2; exit 2 ;;
esac
bash scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
ctest --preset "$preset" -j "$(nproc)"
