#!/usr/bin/python3
"""Renders our own pages in WebKitGTK with a stand-in bridge, for every case of
tests/integration/pages_cases.json: checks each case's DOM facts and writes, per case, theme and
width, one PNG of the title bar stacked on the first-run page. Run through
tools/preview-pages.sh, which stages the pages and provides a display."""

import argparse
import json
import pathlib
import subprocess
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
gi.require_version("Soup", "3.0")
from gi.repository import Gio, GLib, Gtk, Soup, WebKit2  # noqa: E402

CSP = ("default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
       "connect-src 'none'")
TYPES = {".html": "text/html", ".css": "text/css", ".js": "text/javascript",
         ".svg": "image/svg+xml"}
CONTENT_H = 800
TITLE_H = 36

CHECK_JS = r"""
(() => {
  const facts = %s;
  const out = [];
  const el = (id) => document.getElementById(id);
  const eq = (what, got, want) => {
    if (JSON.stringify(got) !== JSON.stringify(want))
      out.push(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
  };
  const each = (name, read) => {
    for (const [id, want] of Object.entries(facts[name] || {})) {
      const element = el(id);
      if (!element) { out.push(`#${id}: missing`); continue; }
      eq(`#${id} ${name}`, read(element), want);
    }
  };
  each("hidden", (e) => e.hidden);
  each("text", (e) => e.textContent);
  each("class", (e) => e.className);
  each("disabled", (e) => e.disabled);
  each("title", (e) => e.getAttribute("title") ?? "");
  each("value", (e) => e.value);
  each("checked", (e) => e.checked);
  for (const [id, attrs] of Object.entries(facts.attr || {}))
    for (const [name, want] of Object.entries(attrs))
      eq(`#${id} [${name}]`, el(id).getAttribute(name), want);
  for (const [name, want] of Object.entries(facts.root || {}))
    eq(`:root [${name}]`, document.documentElement.getAttribute(name), want);
  if ("folders" in facts) {
    const rows = [...document.querySelectorAll("#folders li:not(.empty)")];
    eq("folder rows", rows.map((r) => r.querySelector(".path").textContent), facts.folders);
    for (const r of rows) {
      const path = r.querySelector(".path"), button = r.querySelector("button.btn");
      eq("row title", path.title, path.textContent);
      eq("row button", button && button.textContent, "Remove");
      eq("row label", button && button.getAttribute("aria-label"), "Remove " + path.textContent);
    }
  }
  if ("empty_item" in facts) {
    const empty = document.querySelector("#folders li.empty");
    eq("empty item", empty && empty.textContent, facts.empty_item);
  }
  for (const violation of window.__zolvaneMock.violations) out.push("content security policy: " + violation);
  return JSON.stringify(out);
})()
"""

STEPS_JS = r"""
(() => {
  for (const step of %s) {
    if (step.event) window.__zolvaneMock.emit(step.event, step.payload);
    for (const [id, text] of Object.entries(step.set_value || {})) {
      const field = document.getElementById(id);
      if (field) field.value = text;
    }
  }
  return "";
})()
"""


def serve(pages):
    def handler(request):
        name = pathlib.PurePosixPath(request.get_path()).name
        target = pages / name
        if not target.is_file():
            request.finish_error(GLib.Error.new_literal(
                Gio.io_error_quark(), "not found", Gio.IOErrorEnum.NOT_FOUND))
            return
        data = target.read_bytes()
        stream = Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(data))
        response = WebKit2.URISchemeResponse.new(stream, len(data))
        response.set_content_type(TYPES.get(target.suffix, "application/octet-stream"))
        headers = Soup.MessageHeaders.new(Soup.MessageHeadersType.RESPONSE)
        headers.append("Content-Security-Policy", CSP)
        response.set_http_headers(headers)
        response.set_status(200, None)
        request.finish_with_response(response)
    return handler


class Renderer:
    def __init__(self, pages, mock, lang):
        self.context = WebKit2.WebContext.new()
        self.context.register_uri_scheme("zolvane", serve(pages))
        security = self.context.get_security_manager()
        security.register_uri_scheme_as_secure("zolvane")
        security.register_uri_scheme_as_cors_enabled("zolvane")
        self.context.set_preferred_languages([lang])
        self.mock = mock
        self.console = []

    def render(self, page, width, height, preview, steps, facts, png):
        """Loads a page, applies the steps, checks the facts, snapshots; returns problems."""
        manager = WebKit2.UserContentManager()
        script = "window.__zolvanePreview = %s;\n%s" % (json.dumps(preview), self.mock)
        manager.add_script(WebKit2.UserScript.new(
            script, WebKit2.UserContentInjectedFrames.TOP_FRAME,
            WebKit2.UserScriptInjectionTime.START, None, None))
        view = WebKit2.WebView(web_context=self.context, user_content_manager=manager)
        settings = view.get_settings()
        settings.set_enable_write_console_messages_to_stdout(True)
        window = Gtk.OffscreenWindow()
        window.set_default_size(width, height)
        view.set_size_request(width, height)
        window.add(view)
        window.show_all()
        loop = GLib.MainLoop()
        result = {"problems": []}

        def run_js(source, then):
            def done(obj, task):
                try:
                    value = obj.evaluate_javascript_finish(task)
                    then(value.to_string())
                except GLib.Error as error:
                    result["problems"].append("script: " + error.message)
                    then("[]")
            view.evaluate_javascript(source, -1, None, None, None, done)

        def snapshot():
            def done(obj, task):
                surface = obj.get_snapshot_finish(task)
                surface.write_to_png(str(png))
                loop.quit()
            region = (WebKit2.SnapshotRegion.FULL_DOCUMENT if page == "index.html"
                      else WebKit2.SnapshotRegion.VISIBLE)
            view.get_snapshot(region, WebKit2.SnapshotOptions.NONE, None, done)

        def after_steps(_):
            # Let the promise callbacks of the steps run before looking.
            GLib.timeout_add(150, lambda: run_js(CHECK_JS % json.dumps(facts or {}), checked)
                             and False)

        def checked(text):
            found = json.loads(text)
            # Without facts only policy violations count.
            result["problems"].extend(found if facts else
                                      [p for p in found if p.startswith("content security")])
            snapshot()

        def loaded(_view, event):
            if event == WebKit2.LoadEvent.FINISHED:
                GLib.timeout_add(250, lambda: run_js(STEPS_JS % json.dumps(steps), after_steps) and False)

        view.connect("load-changed", loaded)
        view.load_uri("zolvane://app.invalid/" + page)
        GLib.timeout_add_seconds(20, lambda: (result["problems"].append("timed out"), loop.quit()) and False)
        loop.run()
        window.destroy()
        return result["problems"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pages", required=True, type=pathlib.Path)
    parser.add_argument("--mock", required=True, type=pathlib.Path)
    parser.add_argument("--cases", required=True, type=pathlib.Path)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("--lang", default="en")
    parser.add_argument("--only", default="", help="render only cases whose name contains this")
    parser.add_argument("--widths", default="1272,400")
    parser.add_argument("--themes", default="moria,shire")
    args = parser.parse_args()

    Gtk.init(sys.argv)
    renderer = Renderer(args.pages, args.mock.read_text(encoding="utf-8"), args.lang)
    cases = json.loads(args.cases.read_text(encoding="utf-8"))["cases"]
    args.out.mkdir(parents=True, exist_ok=True)
    failures = 0
    for number, case in enumerate(cases):
        if args.only not in case["name"]:
            continue
        for theme in args.themes.split(","):
            for width in (int(w) for w in args.widths.split(",")):
                status = dict(case["status"], theme=theme if theme != "case" else case["status"]["theme"])
                preview = {"status": status, "maximized": case.get("maximized", False)}
                # Facts are checked once per case, in the case's own theme and at full width.
                check = theme == args.themes.split(",")[0] and width == int(args.widths.split(",")[0])
                if check:
                    preview["status"] = case["status"]
                shots = []
                problems = []
                for page, height in (("titlebar.html", TITLE_H), ("index.html", CONTENT_H)):
                    facts = case.get(page.split(".")[0]) if check else None
                    png = args.out / f"{number:02d}-{page.split('.')[0]}-{theme}-{width}.png"
                    problems += renderer.render(page, width, height, preview, case.get("steps", []),
                                                facts, png)
                    shots.append(str(png))
                combined = args.out / f"{number:02d}-{theme}-{width}.png"
                subprocess.run(["convert", *shots, "-append", str(combined)], check=True)
                for path in shots:
                    pathlib.Path(path).unlink()
                for problem in problems:
                    failures += 1
                    print(f"FAIL {case['name']}: {problem}")
        print(f"done {number:02d} {case['name']}")
    print(f"{failures} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
