#!/usr/bin/env python3
"""Loopback server for the desktop-services tests: a page that shows Web Notifications, and
downloads (a plain file, one with a hostile suggested name, one cut off half way).

Prints its port on the first line, then serves until killed. Records the paths it was asked
for in the file named by the first argument (one per line).
"""
import http.server
import json
import socketserver
import sys
import time
import urllib.parse

PAGE = b"""<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>desktop test page</title></head>
<body>
<a id="report" href="/file/report.pdf" download>report</a>
<script>
window.clicked = [];
window.closedByDesktop = [];
window.errors = [];
window.notes = {};
// Shows one notification; its click is recorded here and told to the server.
window.showNote = (title, body, tag) => {
  const note = new Notification(title, tag ? {body, tag} : {body});
  note.onclick = () => { window.clicked.push(title); fetch("/clicked?" + encodeURIComponent(title)); };
  note.onclose = () => window.closedByDesktop.push(title);
  note.onerror = () => window.errors.push(title);
  window.notes[title] = note;
  return Notification.permission;
};
</script>
<iframe id="data-frame" src="data:text/html,<script>parent.postMessage(JSON.stringify({permission: Notification.permission}), '*'); Notification.requestPermission().then((answer) => parent.postMessage(JSON.stringify({requested: answer}), '*'));</script>"></iframe>
<script>
window.frameSaid = [];
window.addEventListener("message", (event) => window.frameSaid.push(JSON.parse(event.data)));
</script>
</body></html>
"""

REPORT = b"%PDF-1.4 a small report\n" * 40

# The server's page with a frame of another origin (?other=ORIGIN) that runs /inner there.
FRAMED = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>framed</title></head><body>
<script>
window.frameSaid = [];
window.addEventListener("message", (event) => window.frameSaid.push(JSON.parse(event.data)));
</script>
<iframe id="other" src="%s"></iframe>
</body></html>
"""

# In a frame of another origin: what it is told about notifications, and what a blank
# document it makes is told; then it tries to show one from there.
INNER = b"""<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>inner</title></head><body>
<script>
const say = (what) => top.postMessage(JSON.stringify(what), "*");
(async () => {
  say({frame: "permission", answer: Notification.permission});
  say({frame: "requested", answer: await Notification.requestPermission()});
  const blank = document.createElement("iframe");
  document.body.appendChild(blank);
  const child = blank.contentWindow;
  say({blank: "permission", answer: child.Notification.permission});
  say({blank: "requested", answer: await child.Notification.requestPermission()});
  try { new child.Notification("From a blank child", {body: "must not show"}); } catch (e) {}
  try { new Notification("From the other origin", {body: "must not show"}); } catch (e) {}
  say({done: true});
})();
</script>
</body></html>
"""

# A frame that navigates itself to ?target=URL.
FRAME_GOES = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>goes</title></head><body>
<script>setTimeout(() => { location.href = %s; }, 0);</script>
</body></html>
"""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(sys.argv[1], "a") as f:
            f.write(self.path + "\n")
        path, _, query_text = self.path.partition("?")
        query = dict(urllib.parse.parse_qsl(query_text))
        if path in ("/", "/page.html"):
            self.answer(PAGE, "text/html; charset=utf-8")
        elif path == "/file/report.pdf":
            self.answer(REPORT, "application/pdf", 'attachment; filename="report.pdf"')
        elif path == "/hostile":
            self.answer(b"not a shell script\n", "application/octet-stream",
                        'attachment; filename="../../.bashrc"')
        elif path == "/broken":
            # Promises far more than it sends, then drops the connection.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", 'attachment; filename="broken.bin"')
            self.send_header("Content-Length", str(1 << 20))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(b"x" * 4096)
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
        elif path == "/framed":
            frame = query["other"] + "/inner"
            self.answer((FRAMED % json.dumps(frame)[1:-1]).encode(), "text/html; charset=utf-8")
        elif path == "/inner":
            self.answer(INNER, "text/html; charset=utf-8")
        elif path == "/frame-goes":
            self.answer((FRAME_GOES % json.dumps(query["target"])).encode(),
                        "text/html; charset=utf-8")
        elif path == "/framed-download":
            frame = query["other"] + "/frame-goes?target=" + urllib.parse.quote(query["target"])
            self.answer((FRAMED % json.dumps(frame)[1:-1]).encode(), "text/html; charset=utf-8")
        elif path == "/redirect":
            self.send_response(302)
            self.send_header("Location", query["to"])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path.startswith("/numbered/"):
            name = "item-" + path.rsplit("/", 1)[1] + ".txt"
            self.answer(b"item\n", "application/octet-stream",
                        'attachment; filename="%s"' % name)
        elif path == "/slow":
            # Some of it, then nothing for a long while: a download still running.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", 'attachment; filename="slow.bin"')
            self.send_header("Content-Length", str(1 << 20))
            self.end_headers()
            self.wfile.write(b"s" * 65536)
            self.wfile.flush()
            time.sleep(60)
        else:
            self.answer(b"", "text/plain", status=204)

    def answer(self, body, kind, disposition=None, status=200):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        if disposition:
            self.send_header("Content-Disposition", disposition)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
