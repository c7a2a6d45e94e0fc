#!/usr/bin/env python3
"""Loopback HTTP server for the display tests: serves one directory on a free port.

Prints the port on its first line, then serves until killed. Every response carries
"Cache-Control: no-store" so that each test sees what it asked for. The page
"/cache-control.html" shows the request's own Cache-Control and Pragma headers (how a reload
asked).
"""
import functools
import html
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_GET(self):
        if self.path.split("?")[0] != "/cache-control.html":
            return super().do_GET()
        asked = html.escape("Cache-Control: %s; Pragma: %s" % (
            self.headers.get("Cache-Control", ""), self.headers.get("Pragma", "")))
        body = ('<!doctype html><html lang="en"><head><meta charset="utf-8">'
                '<title>cache control</title></head>'
                f'<body><p id="asked">{asked}</p></body></html>').encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    directory = sys.argv[1]
    handler = functools.partial(Handler, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
