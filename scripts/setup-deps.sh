#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: does nothing when all of them are present.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config make git libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format-14 clang-tidy-14 ccache
  # libraries
  libgtk-4-dev libwebkitgtk-6.0-dev libcurl4-openssl-dev libxml2-dev zlib1g-dev libicu-dev
  libsecret-1-dev libnotify-dev libxss-dev libgstreamer1.0-dev nlohmann-json3-dev
  libunwind-dev libdw-dev
  # runtime of the tests
  xvfb xauth dbus-daemon dbus-x11 libgl1-mesa-dri bubblewrap xdg-dbus-proxy gnome-keyring
  python3 python3-dbusmock python3-gi xdotool xclip imagemagick openssl sox
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good fonts-dejavu-core
  notification-daemon
  # install and package: icons, the package and its checks
  librsvg2-bin dpkg-dev lintian desktop-file-utils appstream man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
