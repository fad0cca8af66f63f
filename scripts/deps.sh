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
  # the tray's end-to-end test moves the application's clock
  libfaketime
  # the format check (clang-format 14; Prettier comes with the interface's npm packages)
  clang-format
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

# The interface needs Node.js 20.19 or newer with npm. Debian 12 ships 18:
# then Debian's nodejs and npm install the pinned toolchain of
# scripts/node-toolchain (Node 22 LTS from the npm registry, checked against
# the lock file's hashes) into build/node-toolchain, which scripts/node_path.sh
# puts first on PATH for the build and the tests.
node_usable() {
  command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || return 1
  node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'
}
toolchain=build/node-toolchain
. scripts/node_path.sh
if ! node_usable || { [ -d "$toolchain" ] && ! cmp -s scripts/node-toolchain/package-lock.json "$toolchain/package-lock.json"; }; then
  # Debian's own packages put node and npm in /usr/bin; they only bootstrap.
  if [ ! -x /usr/bin/node ] || [ ! -x /usr/bin/npm ]; then
    echo "Installing Debian's nodejs and npm to fetch the Node toolchain"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends nodejs npm
  fi
  echo "Installing the Node toolchain into $toolchain"
  rm -rf "$toolchain"
  mkdir -p "$toolchain"
  cp scripts/node-toolchain/package.json scripts/node-toolchain/package-lock.json "$toolchain/"
  # No install scripts run: the packages only unpack (node's binary, npm's sources).
  (cd "$toolchain" && /usr/bin/node /usr/bin/npm ci --ignore-scripts --no-audit --no-fund)
  . scripts/node_path.sh
  if ! node_usable; then
    echo "The Node toolchain in $toolchain does not run" >&2
    exit 1
  fi
fi

if [ -f ui/package-lock.json ]; then
  # npm ci only when the lock file changed since the last install.
  stamp=ui/node_modules/.zentik-lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s ui/package-lock.json "$stamp"; then
    (cd ui && npm ci --no-audit --no-fund)
    cp ui/package-lock.json "$stamp"
  fi
fi
