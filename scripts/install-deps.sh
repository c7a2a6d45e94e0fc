#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test the program.
# Works as root or through sudo; does nothing when all packages are present.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  nlohmann-json3-dev libfmt-dev libidn2-dev libsodium-dev libarchive-dev
  libcurl4-openssl-dev libssl-dev libayatana-appindicator3-dev
  libgtest-dev libgmock-dev libsecret-1-dev
  # package
  dpkg-dev desktop-file-utils appstream file
  # AppImage: our runtime's static libraries, the image, the program's RPATH, FUSE to run it,
  # and the clean root of tests/packaging/check_appimage_root.sh
  libsquashfuse-dev libfuse3-dev zlib1g-dev liblzma-dev liblz4-dev libzstd-dev liblzo2-dev
  squashfs-tools patchelf fuse3 debootstrap
  # run
  libayatana-appindicator3-1 ca-certificates
  # run: the desktop's proxy settings as GIO reads them (GNOME's resolver and libproxy, whose
  # PAC runner needs a JavaScript engine)
  glib-networking gsettings-desktop-schemas libproxy1-plugin-webkit
  # test
  xvfb xauth dbus dbus-x11 at-spi2-core openssl minisign python3 imagemagick
  fonts-dejavu-core hunspell-en-us hunspell-de-at openbox x11-utils libx11-dev libxtst-dev xdotool
  # test on Wayland: GNOME's compositor, headless, and PipeWire for its remote-desktop input
  mutter pipewire-bin
  # the secret service on the tests' private session bus
  gnome-keyring
  # page preview (tools/preview-pages.sh)
  python3-gi python3-gi-cairo gir1.2-webkit2-4.1
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
