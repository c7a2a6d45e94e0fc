#!/usr/bin/env bash
# Starts the AppImage's program in a clean Debian 12 root that has only what a desktop with GTK 3,
# WebKitGTK 4.1 and GLib has (debootstrap minbase with those three): the loader must find every
# library, the tray's too; with WebKitGTK or GTK taken away, AppRun must name the missing one in
# one line. This is how packaging/appimage/bundled-libraries was decided. Needs root and, the
# first time, the network (debootstrap); not part of `make test`.
# Usage: check_appimage_root.sh APPIMAGE [ROOT]    (ROOT is made when it does not exist)
set -euo pipefail

appimage=$(readlink -f "$1")
root=${2:-/var/tmp/zolvane-desktop-root}
if [ ! -x "$root/bin/sh" ]; then
  # Configuring dconf fails in a chroot without a bus; the libraries are unpacked all the same.
  debootstrap --variant=minbase --include=libgtk-3-0,libwebkit2gtk-4.1-0,libglib2.0-0 \
    bookworm "$root" http://deb.debian.org/debian >/dev/null || [ -x "$root/bin/sh" ]
fi
# The loader resolves the program's $ORIGIN through /proc: mount one, in a private namespace.
if [ -z "${CHECK_APPIMAGE_ROOT_INSIDE:-}" ]; then
  exec env CHECK_APPIMAGE_ROOT_INSIDE=1 unshare --mount --propagation private \
    sh -c 'mount -t proc proc "$1/proc" && exec "$0" "$2" "$1"' "$0" "$root" "$appimage"
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d "$root/tmp/appimage-XXXXXX")
libs=$root/usr/lib/x86_64-linux-gnu
restore() {
  for lib in libwebkit2gtk-4.1.so.0 libgtk-3.so.0; do
    [ -e "$work/$lib" ] && mv "$work/$lib" "$libs/$lib"
  done
  rm -rf "$work"
}
trap restore EXIT
(cd "$work" && "$appimage" --appimage-extract >/dev/null)
appdir=${work#"$root"}/squashfs-root

missing=$(chroot "$root" env LD_TRACE_LOADED_OBJECTS=1 "$appdir/zolvane-desktop" | grep 'not found' || true)
[ -z "$missing" ] || fail "the program misses: $missing"
# The tray library is opened at run time, through the program's RPATH.
missing=$(chroot "$root" /lib64/ld-linux-x86-64.so.2 --library-path "$appdir/usr/lib" \
  --list "$appdir/usr/lib/libayatana-appindicator3.so.1" | grep 'not found' || true)
[ -z "$missing" ] || fail "the tray library misses: $missing"

for case in "libwebkit2gtk-4.1.so.0 WebKitGTK 4.1" "libgtk-3.so.0 GTK 3"; do
  lib=${case%% *} name=${case#* }
  mv "$libs/$lib" "$work/$lib"
  set +e
  said=$(chroot "$root" "$appdir/AppRun" 2>&1)
  code=$?
  set -e
  mv "$work/$lib" "$libs/$lib"
  [ "$code" = 127 ] || fail "without $lib AppRun ended with $code"
  [ "$(printf '%s\n' "$said" | wc -l)" = 1 ] || fail "without $lib AppRun said more than one line: $said"
  case $said in *"lacks $name ($lib)"*) ;; *) fail "without $lib AppRun said: $said" ;; esac
done

[ $failures -eq 0 ] && echo "AppImage in a clean Debian 12 root: ok"
exit $failures
