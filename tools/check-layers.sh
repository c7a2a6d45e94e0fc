#!/usr/bin/env bash
# Fails when a lower layer includes a higher one: core < agent < platform < lib.
set -u
root=${1:-$(dirname "$0")/..}
status=0
check() {
  local layer=$1; shift
  for higher in "$@"; do
    if grep -rnE "#include [<\"]($higher)/" "$root/src/$layer" 2>/dev/null; then
      echo "src/$layer must not include $higher/"; status=1
    fi
  done
}
check core agent platform lib
check agent platform lib
check platform agent lib
if grep -rnE '#include <(gtk|gdk|glib|gio|webkit2|libsoup|curl)' "$root/src/core" "$root/src/agent" 2>/dev/null; then
  echo "core and agent stay free of GTK, WebKit, GLib and libcurl"; status=1
fi
[ $status -eq 0 ] && echo "layers ok"
exit $status
