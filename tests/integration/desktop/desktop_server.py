#!/usr/bin/env python3
"""Loopback server for the desktop-services tests: a page that shows Web Notifications, and
downloads (a plain file, one with a hostile suggested name, one cut off half way).

Prints its port on the first line, then serves until killed. Records the paths it was asked
for in the file named by the first argument (one per line).
"""
import http.server
import socketserver
import sys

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


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(sys.argv[1], "a") as f:
            f.write(self.path + "\n")
        path = self.path.split("?", 1)[0]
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
