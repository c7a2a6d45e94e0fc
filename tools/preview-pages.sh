#!/usr/bin/env bash
# Renders our own pages in WebKitGTK on a private X server with a stand-in bridge, checks the DOM
# facts of tests/integration/pages_cases.json and writes screenshots.
# usage: tools/preview-pages.sh [OUT_DIR] [preview-pages.py options, e.g. --only failed --lang de]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/preview}"
shift || true
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cp "$root"/pages/*.html "$root"/pages/*.css "$root"/pages/*.js "$root"/pages/*.svg "$stage"/
python3 "$root/tools/gen-i18n.py" "$root/pages/i18n/translations.json" \
  "$root/pages/i18n/runtime.js" "$stage/i18n.js"
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 "$root/tools/preview-pages.py" \
  --pages "$stage" --mock "$root/tests/fixtures/zolvane-bridge-mock.js" \
  --cases "$root/tests/integration/pages_cases.json" --out "$out" "$@"
