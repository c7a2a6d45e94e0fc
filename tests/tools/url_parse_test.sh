#!/usr/bin/env bash
# Runs the url-parse developer tool on a few lines and compares its output line by line.
set -euo pipefail
tool="$1"

input='"https://User@EXAMPLE.com:443/a/../b?q#f"
"http://[::1]:8080"
"https://"
"example.com"
"https://localhost:abc"
"data:text/plain,hi"
42'

expected='{"href":"https://User@example.com/b?q#f","origin":"https://example.com","protocol":"https:","username":"User","password":"","host":"example.com","hostname":"example.com","port":"","pathname":"/b","search":"?q","hash":"#f"}
{"href":"http://[::1]:8080/","origin":"http://[::1]:8080","protocol":"http:","username":"","password":"","host":"[::1]:8080","hostname":"[::1]","port":"8080","pathname":"/","search":"","hash":""}
{"failure":"empty host"}
{"failure":"relative URL without a base"}
{"failure":"invalid port number"}
{"href":"data:text/plain,hi","origin":"null","protocol":"data:","username":"","password":"","host":"","hostname":"","port":"","pathname":"text/plain,hi","search":"","hash":""}
{"error":"the line is not a JSON string"}'

status=0
actual="$(printf '%s\n' "$input" | "$tool")" || status=$?
if [ "$actual" != "$expected" ]; then
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true
  exit 1
fi
# A line that is not a JSON string makes the exit status 1.
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; exit 1; }
echo "url-parse: all lines as expected"
