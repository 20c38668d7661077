#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and scripts/play.sh
# use, and nothing else. Idempotent: when all packages are present it does
# nothing. Uses sudo only when not root.
#
#   scripts/install-deps.sh          the build, the tests, play.sh
#   scripts/install-deps.sh --dev    also clang-format, for editing the code
#
# No system service is left running: while the packages install, services
# are kept from starting (Debian's policy-rc.d), and any service that a newly
# installed package ships is stopped and disabled afterwards. The tests start
# the servers they need themselves, on loopback ports.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libboost-dev libssl-dev openssl
  libzip-dev zipcmp zipmerge ziptool zlib1g-dev libdeflate-dev libtinygltf-dev rapidjson-dev libstb-dev
  libsdl2-dev libsdl2-mixer-dev libx11-dev libvorbis-dev libsndfile1-dev libogg-dev
  libepoxy-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  libglm-dev
  libfreetype-dev libharfbuzz-dev libfontconfig-dev fonts-noto-cjk fonts-wqy-microhei
  # colour emoji in texts and log lines (the log console shows them)
  fonts-noto-color-emoji
  libunibreak-dev libutfcpp-dev
  libgif-dev libwebp-dev libturbojpeg0-dev libpng-dev libfmt-dev libcli11-dev
  libsqlite3-dev
  # nginx: the content server of the bundle update tests (started by them).
  sox nginx
  # the window tests: a virtual X display, real X input, a window manager for full screen
  xvfb xauth xdotool openbox
  # the README reads the development server's records with it
  sqlite3
  # public glTF sample models, which the model import tests render
  assimp-testmodels
)
if [ "${1:-}" = "--dev" ]; then PACKAGES+=(clang-format); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Services must not start while packages install (invoke-rc.d and
# deb-systemd-invoke ask policy-rc.d; 101 means "not now"). An existing
# policy stays as it is.
policy=/usr/sbin/policy-rc.d
before="$(mktemp)"
after="$(mktemp)"
cleanup() { rm -f "$before" "$after"; }
trap cleanup EXIT
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# written by install-deps.sh while it installs packages\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
  cleanup() {
    rm -f "$before" "$after"
    $SUDO rm -f "$policy"
  }
fi

dpkg-query -W -f='${Package}\n' | sort >"$before"

echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

# Stop and disable whatever service a newly installed package (or one it
# pulled in) ships, in case one started anyway.
dpkg-query -W -f='${Package}\n' | sort >"$after"
while read -r pkg; do
  while read -r file; do
    case "$file" in
      /lib/systemd/system/*.service | /usr/lib/systemd/system/*.service | \
        /lib/systemd/system/*.socket | /usr/lib/systemd/system/*.socket)
        unit="$(basename "$file")"
        if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
          echo "install-deps: stopping and disabling $unit (from $pkg)"
          $SUDO systemctl disable --now "$unit" >/dev/null 2>&1 || true
        fi
        ;;
      /etc/init.d/*)
        name="$(basename "$file")"
        if [ ! -d /run/systemd/system ] && [ -x "$file" ]; then
          echo "install-deps: stopping and disabling $name (from $pkg)"
          $SUDO "$file" stop >/dev/null 2>&1 || true
          if command -v update-rc.d >/dev/null; then $SUDO update-rc.d "$name" disable >/dev/null 2>&1 || true; fi
        fi
        ;;
    esac
  done < <(dpkg -L "$pkg" 2>/dev/null)
done < <(comm -13 "$before" "$after")
