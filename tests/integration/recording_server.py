#!/usr/bin/env python3
"""Loopback HTTP server for the navigation tests: serves one directory like http_server.py,
answers "/redirect?to=<address>" with a 302 to that address, and keeps every request it was
sent.

Prints the port on its first line, then serves until killed. "/requests" lists the paths of
every other request received so far, one a line, so that a test can tell that an address was
never asked for.
"""
import functools
import http.server
import sys
import threading
import urllib.parse

seen = []
seen_lock = threading.Lock()


class Handler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_GET(self):
        if self.path == "/requests":
            with seen_lock:
                body = "".join(path + "\n" for path in seen).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        with seen_lock:
            seen.append(self.path)
        parts = urllib.parse.urlsplit(self.path)
        if parts.path == "/redirect":
            target = urllib.parse.parse_qs(parts.query).get("to", [""])[0]
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()

    def log_message(self, *args):
        pass


def main():
    handler = functools.partial(Handler, directory=sys.argv[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
