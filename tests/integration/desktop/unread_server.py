#!/usr/bin/env python3
"""Loopback server for the unread-count tests: a chat page that tells its count through the
Badging API or its title, and a frame page that tries to tell one from inside a frame.

  /?frame=URL   the chat page, with a frame of URL (another origin) when given
  /frame.html   tries every way to set the badge from its frame, then tells its parent

Prints its port on the first line, then serves until killed.
"""
import http.server
import socketserver

PAGE = b"""<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Chat</title></head>
<body><p>Chat</p>
<script>
window.frameSaid = [];
window.addEventListener("message", (event) => window.frameSaid.push(String(event.data)));
const frame = new URLSearchParams(location.search).get("frame");
if (frame) {
  const element = document.createElement("iframe");
  element.src = frame;
  document.body.append(element);
}
</script>
</body></html>
"""

FRAME = b"""<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>(8) Frame</title></head>
<body>
<script>
const tried = [typeof navigator.setAppBadge];
try { navigator.setAppBadge(8); } catch (error) { tried.push("no api"); }
document.dispatchEvent(new CustomEvent("zolvane-app-badge", { detail: "8" }));
try {
  parent.document.dispatchEvent(new CustomEvent("zolvane-app-badge", { detail: "8" }));
} catch (error) { tried.push("no parent"); }
try { window.webkit.messageHandlers.badge.postMessage("8"); } catch (error) { tried.push("no handler"); }
parent.postMessage(tried.join(","), "*");
</script>
</body></html>
"""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/":
            self.answer(PAGE)
        elif path == "/frame.html":
            self.answer(FRAME)
        else:
            self.send_response(204)
            self.send_header("Content-Length", "0")
            self.end_headers()

    def answer(self, body):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


if __name__ == "__main__":
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()
