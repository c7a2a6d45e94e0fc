#!/usr/bin/env bash
# Installs the build into a staging folder and builds the Debian package from it, then checks
# what a user's system would receive: the files and their places, a desktop entry and metainfo
# that validate, and a package whose dependencies name the libraries the program needs.
# Usage: check_install_tree.sh <build directory>
set -euo pipefail

build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

app_id=org.zolvane.desktop
expected_files=(
  usr/bin/zolvane-desktop
  usr/share/applications/$app_id.desktop
  usr/share/metainfo/$app_id.metainfo.xml
  usr/share/doc/zolvane-desktop/LICENSE
  usr/share/doc/zolvane-desktop/copyright
  usr/share/doc/zolvane-desktop/changelog.gz
  usr/share/man/man1/zolvane-desktop.1.gz
)
for size in 16 32 48 64 128 256 512; do
  expected_files+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
expected=$(printf '%s\n' "${expected_files[@]}" | sort)

# The install tree.
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
installed=$(cd "$work/root" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] ||
  fail "installed files differ: $(diff <(echo "$expected") <(echo "$installed") | grep '^[<>]' | tr '\n' ' ')"

entry="$work/root/usr/share/applications/$app_id.desktop"
desktop-file-validate "$entry" || fail "desktop entry does not validate"
# A key of the main group (the actions' groups have keys of the same names).
field() { sed -n "/^\[Desktop Entry\]/,/^\[/s/^$1=//p" "$entry"; }
[ "$(field Exec)" = zolvane-desktop ] || fail "Exec is '$(field Exec)', want a plain zolvane-desktop"
[ "$(field Name)" = Zolvane ] || fail "Name is '$(field Name)'"
[ "$(field Icon)" = "$app_id" ] || fail "Icon is '$(field Icon)'"
[ "$(field Categories)" = "Network;Chat;" ] || fail "Categories is '$(field Categories)'"
[ "$(field Terminal)" = false ] || fail "Terminal is '$(field Terminal)'"
[ "$(field StartupWMClass)" = Zolvane-desktop ] ||
  fail "StartupWMClass is '$(field StartupWMClass)'"
[ "$(field Comment)" = "Zolvane Desktop: your Zolvane server in a window, with the agent on this computer" ] ||
  fail "Comment is '$(field Comment)'"
# The launcher's own menu: the tray's commands, named as the tray names them in every language.
python3 - "$entry" "$(dirname "$0")/../../pages/i18n/translations.json" <<'PY' || fail "desktop actions"
import json, sys
from configparser import RawConfigParser
entry = RawConfigParser(interpolation=None, strict=True)
entry.optionxform = str
entry.read(sys.argv[1], encoding="utf-8")
table = json.load(open(sys.argv[2], encoding="utf-8"))
wanted = {"settings": "Settings…", "check-updates": "Check for updates…", "quit": "Quit Zolvane"}
actions = entry["Desktop Entry"]["Actions"]
assert actions == "settings;check-updates;quit;", actions
for action, name in wanted.items():
    group = entry["Desktop Action " + action]
    assert group["Exec"] == "zolvane-desktop --action=" + action, group["Exec"]
    assert group["Name"] == name, group["Name"]
    for language, text in table[name].items():
        assert group["Name[%s]" % language] == text, (action, language)
PY
for size in 16 32 48 64 128 256 512; do
  icon="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  file -b "$icon" | grep -q "PNG image data, $size x $size" || fail "icon $size is $(file -b "$icon")"
done

appstreamcli validate --no-net --pedantic --explain \
  "$work/root/usr/share/metainfo/$app_id.metainfo.xml" >"$work/metainfo.log" 2>&1 ||
  { cat "$work/metainfo.log"; fail "metainfo does not validate"; }
grep -q "MIT License" "$work/root/usr/share/doc/zolvane-desktop/LICENSE" || fail "LICENSE is not MIT"

# The Debian package.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(find "$work/deb" -maxdepth 1 -name '*.deb')
[ "$(basename "$deb")" = zolvane-desktop_0.7.1_amd64.deb ] || fail "package file is '$deb'"
info() { dpkg-deb -f "$deb" "$1"; }
[ "$(info Package)" = zolvane-desktop ] || fail "Package is '$(info Package)'"
[ "$(info Version)" = 0.7.1 ] || fail "Version is '$(info Version)'"
[ "$(info Section)" = net ] || fail "Section is '$(info Section)'"
[ -n "$(info Maintainer)" ] || fail "no Maintainer"
depends=$(info Depends)
depends_on() {
  case ", $depends," in
  *", $1"[\ ,]*) ;;
  *) fail "Depends lacks $1: $depends" ;;
  esac
}
# The tray library is opened at run time, so no linker record names it.
for needed in 'libayatana-appindicator3-1 | libappindicator3-1' ca-certificates \
  libgtk-3-0 libwebkit2gtk-4.1-0; do
  depends_on "$needed"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/zolvane-desktop >"$work/program"
# Every library the program is linked with comes from a package that Depends names.
owner_of() { # dpkg records a library under /usr/lib or /lib; the two are one folder here
  local real
  real=$(readlink -f "$1")
  for candidate in "$real" "${real#/usr}" "$1"; do
    dpkg -S "$candidate" 2>/dev/null | awk -F: 'NR == 1 {print $1}' | grep . && return
  done
  return 0
}
for library in $(objdump -p "$work/program" | awk '$1 == "NEEDED" {print $2}'); do
  path=$(ldconfig -p | awk -v lib="$library" '$1 == lib && /x86-64/ && !seen {print $NF; seen = 1}')
  owner=$(owner_of "$path")
  if [ -z "$owner" ]; then fail "no package owns $library"; else depends_on "$owner"; fi
done
packaged=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort)
[ "$packaged" = "$expected" ] ||
  fail "packaged files differ: $(diff <(echo "$expected") <(echo "$packaged") | grep '^[<>]' | tr '\n' ' ')"
file -b "$work/program" | grep -q ', stripped' || fail "the packaged program is not stripped"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install tree and Debian package: all checks passed"
