#!/usr/bin/env bash
# Installs the Debian packages a step needs. Idempotent: does nothing when all are present.
#   scripts/setup-deps.sh run    what builds and runs the host (make run)
#   scripts/setup-deps.sh test   that, and what the tests, the checks and the benchmarks need (the default)
set -euo pipefail

set_name=${1:-test}

run_packages=(
  # toolchain
  g++ cmake ninja-build pkg-config make ccache
  # libraries
  libgtk-4-dev libwebkitgtk-6.0-dev libcurl4-openssl-dev libxml2-dev zlib1g-dev libicu-dev
  libsecret-1-dev libxss-dev libwayland-dev wayland-protocols libgstreamer1.0-dev nlohmann-json3-dev
  libunwind-dev libdw-dev
  # what the running host uses: the web process's sandbox, sounds (made with sox at build time),
  # fonts, and a virtual display with a screenshot where the machine has no display of its own
  bubblewrap xdg-dbus-proxy dbus-daemon libgl1-mesa-dri gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good fonts-dejavu-core xvfb xauth imagemagick sox
)

test_packages=(
  # test frameworks, the sanitizer and fuzzer runtime, formatting and lint
  git libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format-14 clang-tidy-14
  # platform services and tools the tests drive
  dbus-x11 gnome-keyring python3 python3-dbusmock python3-gi xdotool xclip openssl
  notification-daemon
  # real Wayland compositors, headless, for the idle detection against their idle monitors and
  # the end-to-end cases on Wayland (wl-clipboard reads the clipboard there)
  mutter kwin-wayland plasma-wayland-protocols wayland-utils wl-clipboard
  # a plain Wayland client that takes the focus from the host (weston-simple-shm)
  weston
  # the desktop portal and its GTK backend, whose file chooser the end-to-end dialog cases drive
  xdg-desktop-portal xdg-desktop-portal-gtk
  # install and package: icons, the package and its checks
  librsvg2-bin dpkg-dev lintian desktop-file-utils appstream man-db
)

case "$set_name" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "setup-deps: unknown set '$set_name' (run or test)" >&2; exit 2 ;;
esac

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
