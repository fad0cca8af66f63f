#!/usr/bin/env bash
# Installs what the build, the app and the tests need on Debian 12, only when
# something is missing (a warm machine skips apt entirely), then the
# interface's npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config
  # core libraries
  libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev libssl-dev libpcre2-dev
  libhowardhinnant-date-dev libasio-dev uuid-dev libsecret-1-dev tzdata ca-certificates
  # desktop shell
  libwebkit2gtk-4.1-dev libbrotli-dev libkeybinder-3.0-dev libxss-dev libx11-dev libxtst-dev libpng-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev sqlite3
  gnome-keyring libsecret-tools dbus dbus-daemon dbus-x11
  webkit2gtk-driver xvfb xauth x11-utils xdotool openbox imagemagick fonts-dejavu-core curl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "Node.js 20.19 or newer (with npm) is needed to build the interface; Debian 12's own nodejs is too old." >&2
  exit 1
fi

if [ -f ui/package-lock.json ]; then
  # npm ci only when the lock file changed since the last install.
  stamp=ui/node_modules/.zentik-lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s ui/package-lock.json "$stamp"; then
    (cd ui && npm ci --no-audit --no-fund)
    cp ui/package-lock.json "$stamp"
  fi
fi
