"""A loopback server that behaves as a Zolvane server does towards the desktop program: the probe
document, pages in a theme that the user can switch, a link to another origin and a mail link,
and a device-approval page. It records the paths it was asked for."""
import http.server
import socketserver
import threading

# Page colours far from every colour of the program's own pages, so a pixel probe can tell
# that the server's page is the one shown.
PAGE_COLOURS = {"shire": "#2e8b57", "moria": "#8b2e6b"}

PAGE = """<!DOCTYPE html>
<html lang="en" data-theme="{theme}" data-base="{theme}">
<head><meta charset="utf-8"><title>Zolvane</title>
<style>
  html, body {{ margin: 0; height: 100%; }}
  html[data-base="shire"] body {{ background: {shire}; }}
  html[data-base="moria"] body {{ background: {moria}; }}
  a, button {{ position: fixed; left: 0; width: 200px; height: 80px; display: block;
              font: 20px sans-serif; border: 0; background: #ffffff; color: #000000; }}
  #switch {{ top: 0; }}
  #other {{ top: 100px; }}
  #mail {{ top: 200px; }}
</style></head>
<body>
  <button id="switch" type="button">Switch look</button>
  <a id="other" href="{other}/elsewhere">Elsewhere</a>
  <a id="mail" href="mailto:team@zolvane.example">Mail us</a>
  <script>
    document.getElementById("switch").addEventListener("click", () => {{
      const root = document.documentElement;
      const next = root.dataset.base === "shire" ? "moria" : "shire";
      root.dataset.theme = next;
      root.dataset.base = next;
    }});
  </script>
</body></html>
"""

APPROVAL = """<!DOCTYPE html>
<html lang="en" data-base="shire"><head><meta charset="utf-8"><title>Approve</title>
<style>html, body {{ margin: 0; height: 100%; background: #2050c0; }}</style></head>
<body><p>Approve code {code}</p></body></html>
"""


class ZolvaneServer:
    def __init__(self, theme="shire", probe=True):
        self.theme = theme
        self.probe = probe
        self.other_origin = "http://localhost:9"
        self.requests = []
        self.lock = threading.Lock()
        self.httpd = _Server(("127.0.0.1", 0), self._handler())
        self.origin = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def paths(self):
        with self.lock:
            return list(self.requests)

    def _handler(self):
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, format, *args):
                pass

            def do_GET(self):
                with owner.lock:
                    owner.requests.append(self.path)
                path = self.path.split("?", 1)[0]
                if path == "/.well-known/zolvane.json" and owner.probe:
                    self.answer(200, '{"service":"zolvane","name":"Test server"}',
                                "application/json")
                elif path == "/":
                    self.answer(200, PAGE.format(theme=owner.theme, other=owner.other_origin,
                                                 **PAGE_COLOURS))
                elif path == "/device":
                    code = self.path.partition("user_code=")[2]
                    self.answer(200, APPROVAL.format(code=code))
                else:
                    self.answer(404, "not found", "text/plain")

            def answer(self, status, text, kind="text/html; charset=utf-8"):
                body = text.encode()
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        return Handler


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
