#!/usr/bin/env bash
# Puts the AppDir together and makes the AppImage of it: the runtime, with the AppImage type-2
# magic at offset 8, followed by a SquashFS image of the AppDir.
# Usage: build-appimage.sh RUNTIME PROGRAM DESKTOP_FILE METAINFO_FILE OUTPUT
set -euo pipefail

runtime=$1 program=$2 desktop_file=$3 metainfo_file=$4 output=$5
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
app_id=$(basename "$desktop_file" .desktop)

appdir=$(mktemp -d "${TMPDIR:-/tmp}/zolvane-appdir-XXXXXX")
image=$appdir.squashfs
trap 'rm -rf "$appdir" "$image"' EXIT

install -m 755 "$here/AppRun" "$appdir/AppRun"
install -m 755 "$program" "$appdir/zolvane-desktop"
strip --strip-unneeded "$appdir/zolvane-desktop"
# The bundled libraries are found beside the program without LD_LIBRARY_PATH, which would leak
# into WebKit's processes, the agent and everything the program opens.
patchelf --force-rpath --set-rpath '$ORIGIN/usr/lib' "$appdir/zolvane-desktop"

install -m 644 "$desktop_file" "$appdir/$app_id.desktop"
install -D -m 644 "$desktop_file" "$appdir/usr/share/applications/$app_id.desktop"
install -D -m 644 "$metainfo_file" "$appdir/usr/share/metainfo/$app_id.metainfo.xml"
for icon in "$source_dir"/icons/hicolor/*/apps/"$app_id".png; do
  size=$(basename "$(dirname "$(dirname "$icon")")")
  install -D -m 644 "$icon" "$appdir/usr/share/icons/hicolor/$size/apps/$app_id.png"
done
install -m 644 "$source_dir/icons/hicolor/256x256/apps/$app_id.png" "$appdir/$app_id.png"
ln -s "$app_id.png" "$appdir/.DirIcon"
install -D -m 644 "$source_dir/LICENSE" "$appdir/usr/share/doc/zolvane-desktop/LICENSE"

# What a desktop with GTK 3 and WebKitGTK 4.1 may lack (see bundled-libraries), from this
# build machine. Never glibc, GTK or WebKitGTK: those must be the host's own.
mkdir -p "$appdir/usr/lib"
known=$(/sbin/ldconfig -p)
while read -r soname _; do
  case $soname in '' | '#'*) continue ;; esac
  path=$(awk -v name="$soname" '$1 == name && /x86-64/ { print $NF; exit }' <<<"$known")
  [ -n "$path" ] || { echo "bundled library $soname is not installed here" >&2; exit 1; }
  install -m 644 "$(readlink -f "$path")" "$appdir/usr/lib/$soname"
done < "$here/bundled-libraries"

mksquashfs "$appdir" "$image" -root-owned -noappend -no-xattrs -comp zstd -quiet \
  -mkfs-time 0 -all-time 0 >/dev/null
cp "$runtime" "$output.part"
strip "$output.part"
printf 'AI\002' | dd of="$output.part" bs=1 seek=8 count=3 conv=notrunc status=none
cat "$image" >> "$output.part"
chmod 755 "$output.part"
mv "$output.part" "$output"
