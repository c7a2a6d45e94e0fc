#!/bin/sh
# Runs every benchmark and prints its figures: the programs in <build>/bench/bin, the stripped
# size of the program, and under a private X server and session bus the display benchmarks in
# <build>/bench/display-bin and the side-by-side runs with MiniBrowser.
# Then the busy day (bench/day_soak.py: a soak of SOAK_MINUTES minutes, default 4, and the
# wake-ups of an idle window shown and hidden), ours beside MiniBrowser.
# Usage: bench/run.sh [build directory] [options of app_vs_minibrowser.py]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
[ $# -gt 0 ] && shift

echo "== machine"
echo "$(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), load $(cut -d' ' -f1-3 /proc/loadavg)"

for program in $(find "$build/bench/bin" -maxdepth 1 -type f -perm -u+x | sort); do
    echo "== $(basename "$program")"
    "$program"
done

echo "== stripped binary size"
copy=$(mktemp)
cp "$build/zolvane-desktop" "$copy"
strip "$copy"
minibrowser=/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser
echo "zolvane-desktop: $(stat -c %s "$build/zolvane-desktop") bytes as built, $(stat -c %s "$copy") bytes stripped (MiniBrowser: $(stat -c %s "$minibrowser") bytes)"
rm -f "$copy"

# Under a private X server and session bus: the benchmarks that need a display, then ours side
# by side with MiniBrowser.
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- sh -c '
build=$1; here=$2; shift 2
for program in "$build"/bench/display-bin/*; do
    [ -x "$program" ] || continue
    echo "== $(basename "$program") (Xvfb)"
    "$program"
done
echo "== ours vs MiniBrowser (Xvfb, private session bus)"
python3 "$here/app_vs_minibrowser.py" --build "$build" "$@"
echo "== a busy day, ours vs MiniBrowser (Xvfb, private session bus)"
exec python3 "$here/day_soak.py" --build "$build" --minutes "${SOAK_MINUTES:-4}"' sh "$build" "$here" "$@"
