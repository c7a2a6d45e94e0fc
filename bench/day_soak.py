#!/usr/bin/env python3
"""A busy day in minutes: our program and MiniBrowser side by side, each on a loopback chat
server of this script's own, for a few minutes of traffic, then their wake-ups when idle.

soak      Both show the chat page: a live connection (server-sent events) pushes a message every
          100 ms, which the page appends to its list and trims to the last 200, as a chat's list
          does. Spread over the run, for ours: a notification per message (tags of 20 rooms,
          shown by a recording stand-in of the notification service on the private session
          bus), the server going down and up (the page reloads, ours shows its unreachable page
          and recovers by its own retry; MiniBrowser's page waits for the server and reloads),
          downloads, theme reports (the page switches its data-theme), the window hidden and
          shown, and the agent's tool (the scripted stand-in) restarting in storms, whose state
          changes are status events. At the start and at every tenth: PSS of the whole tree
          (program and WebKit's processes, the agent tool left out), the program's own PSS and
          anonymous memory (its heap, arenas and stacks), descriptors and threads, ours beside
          MiniBrowser's. The last stretch is quiet (server up, window shown, agent running), so
          the end is measured in the state of the start. Then the system reports low memory
          (a stand-in monitor on the bus the programs take for the system's) and the figures
          before and after show what the web processes gave back.
wakeups   Context switches per second of every thread of both trees (voluntary and involuntary,
          from /proc/<pid>/task/*/status), over a window with the chat page idle (connected, no
          messages), window shown, then hidden; the busiest threads by name.

Run under Xvfb and a private session bus, e.g. bench/run.sh. MiniBrowser gets no notification
permission and no downloads: what it does of the day is the page's own work, which is not ours.
"""
import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_vs_minibrowser import (MINIBROWSER, OWN_ORIGIN, ROOT, Launch, loaded_at,  # noqa: E402
                                process_tree)

KEPT_MESSAGES = 200
ROOMS = 20

PAGE = """<!doctype html>
<html lang="en" data-theme="moria"><head><meta charset="utf-8"><title>Chat</title>
<style>body { font: 14px sans-serif; margin: 0; } ul { margin: 0; padding: 8px; }
li { padding: 4px 0; border-bottom: 1px solid #ccc; }</style></head>
<body><ul id="list"></ul><script>
"use strict";
const external = location.search.includes("external");
const list = document.getElementById("list");
const events = new EventSource("/events");
events.onmessage = (event) => {
    const message = JSON.parse(event.data);
    const item = document.createElement("li");
    item.textContent = message.n + " " + message.text;
    list.appendChild(item);
    while (list.childElementCount > KEPT) {
        list.firstElementChild.remove();
    }
    item.scrollIntoView();
    if (message.tag && window.Notification && Notification.permission === "granted") {
        new Notification("Message " + message.n, { body: message.text, tag: message.tag });
    }
    if (message.theme) {
        document.documentElement.setAttribute("data-theme", message.theme);
    }
    if (message.download && !external) {
        const link = document.createElement("a");
        link.href = "/file/" + message.download;
        link.download = "file-" + message.download + ".bin";
        document.body.appendChild(link);
        link.click();
        link.remove();
    }
};
events.onerror = () => {
    events.close();
    if (!external) {
        location.reload();
        return;
    }
    const poll = () => fetch("/.well-known/zolvane.json", { cache: "no-store" })
        .then((answer) => answer.ok ? location.reload() : setTimeout(poll, 500),
              () => setTimeout(poll, 500));
    setTimeout(poll, 500);
};
</script></body></html>
""".replace("KEPT", str(KEPT_MESSAGES))

TEXTS = ["Morning all", "Has anyone seen the build log?", "Lunch at noon?",
         "I pushed the fix, please have a look when you can", "ok", "Thanks!",
         "The meeting moved to three", "Can you share the document again?"]


class ChatServer:
    """A loopback chat server that can go down (refusing connections) and come up again on
    the same port. Messages come from `publish`; every open event stream gets each of them."""

    def __init__(self):
        self.lock = threading.Condition()
        self.messages = []  # (seq, json text), the last few
        self.seq = 0
        self.streams = set()
        self.port = None
        self.httpd = None
        self.thread = None
        self.requests = 0
        self.up()

    def handler(server):  # noqa: N805 - the enclosing server, not the handler
        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *_):
                pass

            def answer(self, status, body, kind, extra=None):
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                # Only the event streams outlive their request, so that going down drops all.
                self.send_header("Connection", "close")
                self.close_connection = True
                for name, value in (extra or {}).items():
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                server.requests += 1
                path = self.path.split("?")[0]
                if path == "/.well-known/zolvane.json":
                    self.answer(200, json.dumps({"service": "zolvane", "name": "Soak"}).encode(),
                                "application/json")
                elif path == "/":
                    self.answer(200, PAGE.encode(), "text/html; charset=utf-8")
                elif path.startswith("/file/"):
                    self.answer(200, b"x" * 65536, "application/octet-stream",
                                {"Content-Disposition": "attachment; filename=\"file.bin\""})
                elif path == "/events":
                    self.stream()
                else:
                    self.answer(404, b"", "text/plain")

            def stream(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.flush()
                with server.lock:
                    server.streams.add(self.connection)
                    seen = server.seq
                try:
                    while True:
                        with server.lock:
                            server.lock.wait_for(
                                lambda: server.seq > seen or self.connection not in server.streams)
                            if self.connection not in server.streams:
                                return
                            batch = [text for seq, text in server.messages if seq > seen]
                            seen = server.seq
                        self.wfile.write("".join(f"data: {t}\n\n" for t in batch).encode())
                        self.wfile.flush()
                except OSError:
                    pass
                finally:
                    with server.lock:
                        server.streams.discard(self.connection)
                self.close_connection = True
        return Handler

    def up(self):
        class Server(ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True
        self.httpd = Server(("127.0.0.1", self.port or 0), self.handler())
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever,
                                       kwargs={"poll_interval": 0.1}, daemon=True)
        self.thread.start()

    def down(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        with self.lock:
            for connection in self.streams:
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            self.streams.clear()
            self.lock.notify_all()

    def publish(self, message):
        with self.lock:
            self.seq += 1
            self.messages.append((self.seq, json.dumps(message)))
            del self.messages[:-50]
            self.lock.notify_all()

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.port}"


def read_kib(path, field):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def our_tree(root):
    """The program and WebKit's processes under it; the agent tool and its children are not
    ours to measure."""
    return [pid for pid in process_tree(root)
            if pid == root or comm(pid).startswith("WebKit")]


def count_entries(path):
    try:
        return len(os.listdir(path))
    except OSError:
        return 0


def thread_names(pid):
    names = []
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                names.append(f.read().strip())
    except OSError:
        pass
    return names


def snapshot(root):
    tree = our_tree(root)
    figures = {
        "tree_pss": sum(read_kib(f"/proc/{pid}/smaps_rollup", "Pss") for pid in tree) / 1024,
        "tree_private": sum(read_kib(f"/proc/{pid}/smaps_rollup", "Private_Clean")
                            + read_kib(f"/proc/{pid}/smaps_rollup", "Private_Dirty")
                            for pid in tree) / 1024,
        "pss": read_kib(f"/proc/{root}/smaps_rollup", "Pss") / 1024,
        "heap": read_kib(f"/proc/{root}/smaps_rollup", "Pss_Anon") / 1024,
        "fds": count_entries(f"/proc/{root}/fd"),
        "threads": count_entries(f"/proc/{root}/task"),
        "tree_fds": sum(count_entries(f"/proc/{pid}/fd") for pid in tree),
        "tree_threads": sum(count_entries(f"/proc/{pid}/task") for pid in tree),
        "processes": {},
        "thread_names": sorted(thread_names(root)),
    }
    for pid in tree:
        name = comm(pid).replace("WebKitWebProces", "web").replace("WebKitNetworkPr", "network")
        key = name if pid != root else "program"
        while key in figures["processes"]:
            key += "+"
        figures["processes"][key] = read_kib(f"/proc/{pid}/smaps_rollup", "Pss") / 1024
    return figures


def line(label, ours, mini):
    return (f"{label:>9}  ours: tree {ours['tree_pss']:6.1f} MiB (private {ours['tree_private']:6.1f}),"
            f" program {ours['pss']:5.1f} MiB heap {ours['heap']:5.1f} MiB, fds {ours['fds']:3}"
            f" threads {ours['threads']:2} (tree {ours['tree_fds']:3}/{ours['tree_threads']:3})"
            f"  |  MiniBrowser: tree {mini['tree_pss']:6.1f} MiB (private {mini['tree_private']:6.1f}),"
            f" program {mini['pss']:5.1f} heap {mini['heap']:5.1f}, fds {mini['fds']:3}"
            f" threads {mini['threads']:2} (tree {mini['tree_fds']:3}/{mini['tree_threads']:3})")


class Day:
    """Our program and MiniBrowser, started fresh, each on its own chat server."""

    def __init__(self, args, build, with_monitor, agent="run"):
        self.args = args
        self.program = os.path.join(build, "zolvane-desktop")
        self.probe = os.path.join(build, "bench", "lib", "libload_probe.so")
        self.work = tempfile.mkdtemp(prefix="zolvane-soak-")
        self.ours_server = ChatServer()
        self.mini_server = ChatServer()
        self.monitor = None
        extra = {}
        if with_monitor:
            # The programs take the session bus for the system's, where the stand-in monitor is.
            bus = os.environ["DBUS_SESSION_BUS_ADDRESS"]
            self.monitor = subprocess.Popen(
                ["/usr/bin/python3", os.path.join(ROOT, "bench", "low_memory_monitor.py"), bus],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            if self.monitor.stdout.readline().strip() != "ready":
                raise RuntimeError("the low-memory monitor stand-in did not start")
            extra["DBUS_SYSTEM_BUS_ADDRESS"] = bus
        self.notifications = os.path.join(self.work, "notifications.jsonl")
        self.sink = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(ROOT, "tests/fixtures/notification_service.py"),
             self.notifications], stdout=subprocess.PIPE, text=True)
        if self.sink.stdout.readline().strip() != "ready":
            raise RuntimeError("the notification service stand-in did not start")

        home = os.path.join(self.work, "home")
        settings = os.path.join(home, ".config", "org.zolvane.desktop")
        os.makedirs(settings)
        with open(os.path.join(settings, "settings.json"), "w") as f:
            json.dump({"server": self.ours_server.origin, "agent": True, "theme": None}, f)
        tool_home = os.path.join(home, "zolvane-home")
        os.makedirs(os.path.join(tool_home, ".config", "zolvane"))
        with open(os.path.join(tool_home, ".config", "zolvane", "zolvane.json"), "w") as f:
            json.dump({"instances": {"soak": {"base_url": self.ours_server.origin}}}, f)
        self.calls = os.path.join(home, "tool-calls")
        self.control = os.path.join(home, "tool-control")
        self.agent_mode(agent)
        self.ours = Launch([self.program], self.probe,
                           dict(extra, ZOLVANE_DESKTOP_CLI=os.path.join(ROOT, "tests/fixtures/zolvane"),
                                ZOLVANE_HOME=tool_home, ZOLVANE_FAKE_CALLS=self.calls,
                                ZOLVANE_FAKE_CONTROL=self.control, BENCH_PROBE_CLOSE_HIDES="1"),
                           home=home)
        self.mini_url = self.mini_server.origin + "/?external"
        self.mini = Launch([MINIBROWSER, self.mini_url], self.probe, extra)
        origin = self.ours_server.origin
        self.ours.wait_for(lambda lines: loaded_at(lines, "finished",
                                                   lambda u: u.startswith(origin)))
        self.mini.wait_for(lambda lines: loaded_at(lines, "finished", lambda u: u == self.mini_url))
        self.hidden = False

    def agent_mode(self, mode):
        """"idle": the tool runs until stopped; "run": it runs until a storm begins, then asks
        to be started again; "storm": it asks to be started again at once, after a twentieth
        of a second, over and over."""
        storm_flag = self.control + ".storm"
        if mode == "storm":
            open(storm_flag, "w").close()
        elif os.path.exists(storm_flag):
            os.remove(storm_flag)
        with open(self.control + ".new", "w") as f:
            if mode == "storm":
                f.write("sleep 0.05\nZOLVANE_FAKE_SERVICE_EXIT=75\n")
            elif mode == "run":
                f.write(f"ZOLVANE_FAKE_SERVICE_WAIT_FOR={storm_flag}\nZOLVANE_FAKE_SERVICE_EXIT=75\n")
        os.replace(self.control + ".new", self.control)

    def agent_runs(self):
        try:
            with open(self.calls) as f:
                return sum(1 for line in f if line.split()[1:3] == ["service", "run"])
        except OSError:
            return 0

    def notifications_shown(self):
        try:
            with open(self.notifications) as f:
                return sum(1 for line in f if '"call": "Notify"' in line)
        except OSError:
            return 0

    def signal_both(self, number):
        for launch in (self.ours, self.mini):
            try:
                os.kill(launch.proc.pid, number)
            except ProcessLookupError:
                pass

    def hide(self):
        self.signal_both(signal.SIGUSR1)
        self.hidden = True

    def show(self):
        self.signal_both(signal.SIGUSR2)
        self.hidden = False

    def low_memory(self):
        self.monitor.stdin.write("warn 255\n")
        self.monitor.stdin.flush()

    def close(self):
        for launch in (self.ours, self.mini):
            launch.stop()
        for server in (self.ours_server, self.mini_server):
            try:
                server.down()
            except Exception:  # noqa: BLE001 - already down
                pass
        for child in (self.sink, self.monitor):
            if child:
                child.terminate()
                child.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def soak(args, build):
    length = args.minutes * 60
    day = Day(args, build, with_monitor=True)
    try:
        time.sleep(args.settle)
        quiet_from = length - min(20.0, length * 0.1)
        outages = max(1, int(length / 4))
        downloads = 100
        marks = [length * i / 10 for i in range(1, 11)]
        print(f"a day of {length:g} s: a message every 100 ms, a notification with each "
              f"(ours), {outages} outages, {downloads} downloads, a theme report every 2 s, "
              f"the window hidden 6 s of every 20, agent restart storms; quiet from "
              f"{quiet_from:.0f} s", flush=True)
        start = {"ours": snapshot(day.ours.proc.pid), "mini": snapshot(day.mini.proc.pid)}
        print(line("start", start["ours"], start["mini"]), flush=True)

        outage_times = [quiet_from * (i + 0.5) / outages for i in range(outages)]
        download_times = [quiet_from * (i + 0.3) / downloads for i in range(downloads)]
        begin = time.monotonic()
        n = 0
        next_message = 0.0
        theme = "moria"
        next_theme = 2.0
        down_until = None
        storm = False
        themes = 0
        downloads_sent = 0
        outages_done = 0
        runs_at_start = day.agent_runs()
        while True:
            now = time.monotonic() - begin
            if now >= length:
                break
            if marks and now >= marks[0]:
                mark = marks.pop(0)
                ours, mini = snapshot(day.ours.proc.pid), snapshot(day.mini.proc.pid)
                state = ("hidden" if day.hidden else "shown") + (", server down" if down_until
                                                                 else "")
                print(line(f"{mark:.0f} s", ours, mini) + f"  [{state}]", flush=True)
            quiet = now >= quiet_from
            # Outages: down for 0.6 s, both servers alike.
            if down_until is not None and now >= down_until:
                day.ours_server.up()
                day.mini_server.up()
                down_until = None
            if down_until is None and outage_times and now >= outage_times[0] and not quiet:
                outage_times.pop(0)
                day.ours_server.down()
                day.mini_server.down()
                down_until = now + 0.6
                outages_done += 1
            # The window: hidden for the last 6 s of every 20.
            want_hidden = (now % 20.0) >= 14.0 and not quiet
            if want_hidden != day.hidden:
                day.hide() if want_hidden else day.show()
            # Agent restart storms: 4 s of every 10.
            want_storm = (now % 10.0) < 4.0 and not quiet
            if want_storm != storm:
                storm = want_storm
                day.agent_mode("storm" if storm else "run")
            while now >= next_message:
                n += 1
                message = {"n": n, "text": TEXTS[n % len(TEXTS)], "tag": f"room-{n % ROOMS}"}
                if now >= next_theme and not quiet:
                    theme = "shire" if theme == "moria" else "moria"
                    message["theme"] = theme
                    next_theme += 2.0
                    themes += 1
                if download_times and now >= download_times[0]:
                    download_times.pop(0)
                    downloads_sent += 1
                    message["download"] = downloads_sent
                for server in (day.ours_server, day.mini_server):
                    server.publish(message)
                next_message += 0.1
            time.sleep(0.02)
        if day.hidden:
            day.show()
        restarts = day.agent_runs() - runs_at_start
        end = {"ours": snapshot(day.ours.proc.pid), "mini": snapshot(day.mini.proc.pid)}
        print(f"sent: {n} messages, {day.notifications_shown()} notifications shown (ours), "
              f"{outages_done} outages, {downloads_sent} downloads, {themes} theme reports, "
              f"{restarts} agent starts, about {2 * restarts + themes} status events "
              f"(each to both our views)", flush=True)
        ours_growth = end["ours"]["tree_pss"] - start["ours"]["tree_pss"]
        mini_growth = end["mini"]["tree_pss"] - start["mini"]["tree_pss"]
        ours_private = end["ours"]["tree_private"] - start["ours"]["tree_private"]
        mini_private = end["mini"]["tree_private"] - start["mini"]["tree_private"]
        beyond = ours_growth - mini_growth
        print(f"growth over the run: ours {ours_growth:+.1f} MiB tree PSS ({ours_private:+.1f} "
              f"private), MiniBrowser {mini_growth:+.1f} MiB ({mini_private:+.1f} private); ours "
              f"beyond MiniBrowser's: {beyond:+.1f} MiB PSS, {ours_private - mini_private:+.1f} "
              f"MiB private (target under 5 MiB): {'met' if beyond < 5 else 'NOT met'}",
              flush=True)
        for who in ("ours", "mini"):
            a, b = start[who], end[who]
            print(f"  {'ours' if who == 'ours' else 'MiniBrowser'}: program PSS "
                  f"{b['pss'] - a['pss']:+.1f} MiB, heap {b['heap'] - a['heap']:+.1f} MiB, "
                  f"descriptors {a['fds']} -> {b['fds']}, threads {a['threads']} -> "
                  f"{b['threads']}, tree descriptors {a['tree_fds']} -> {b['tree_fds']}, tree "
                  f"threads {a['tree_threads']} -> {b['tree_threads']}; by process: "
                  + ", ".join(f"{k} {a['processes'].get(k, 0):.1f} -> {v:.1f}"
                              for k, v in b["processes"].items()), flush=True)
        back = (end["ours"]["fds"] <= start["ours"]["fds"]
                and end["ours"]["threads"] <= start["ours"]["threads"])
        print(f"descriptors and threads back where they started: {'yes' if back else 'NO'}",
              flush=True)
        for who in ("ours", "mini"):
            gained = list(end[who]["thread_names"])
            for name in start[who]["thread_names"]:
                if name in gained:
                    gained.remove(name)
            print(f"  {'ours' if who == 'ours' else 'MiniBrowser'}: threads more than at the "
                  f"start: {', '.join(gained) or 'none'}", flush=True)

        # Memory pressure: the same moment for both; only ours listens.
        before = {"ours": end["ours"], "mini": end["mini"]}
        day.low_memory()
        time.sleep(args.pressure_settle)
        after = {"ours": snapshot(day.ours.proc.pid), "mini": snapshot(day.mini.proc.pid)}
        print(f"low-memory warning, tree PSS {args.pressure_settle:g} s later: ours "
              f"{before['ours']['tree_pss']:.1f} -> {after['ours']['tree_pss']:.1f} MiB "
              f"({after['ours']['tree_pss'] - before['ours']['tree_pss']:+.1f}; by process: "
              + ", ".join(f"{k} {before['ours']['processes'].get(k, 0):.1f} -> {v:.1f}"
                          for k, v in after["ours"]["processes"].items())
              + f"), MiniBrowser {before['mini']['tree_pss']:.1f} -> "
              f"{after['mini']['tree_pss']:.1f} MiB "
              f"({after['mini']['tree_pss'] - before['mini']['tree_pss']:+.1f}, no listener)",
              flush=True)
    finally:
        day.close()


def thread_switches(root):
    """{(pid, tid): (process name, thread name, switches)} of the tree's threads."""
    found = {}
    for pid in our_tree(root):
        process = comm(pid)
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            base = f"/proc/{pid}/task/{tid}"
            total = 0
            try:
                with open(f"{base}/status") as f:
                    for entry in f:
                        if entry.startswith(("voluntary_ctxt_switches",
                                             "nonvoluntary_ctxt_switches")):
                            total += int(entry.split()[1])
                with open(f"{base}/comm") as f:
                    name = f.read().strip()
            except OSError:
                continue
            found[(pid, int(tid))] = (process, name, total)
    return found


def switches_per_second(root, seconds):
    before = thread_switches(root)
    time.sleep(seconds)
    after = thread_switches(root)
    rates = []
    for key, (process, name, total) in after.items():
        rate = (total - before.get(key, (None, None, 0))[2]) / seconds
        rates.append((rate, process.replace("WebKitWebProces", "web")
                      .replace("WebKitNetworkPr", "network") + f"[{key[0]}]", f"{name}[{key[1]}]"))
    rates.sort(reverse=True)
    return sum(r for r, _, _ in rates), rates


def wakeups(args, build):
    day = Day(args, build, with_monitor=False, agent="idle")
    try:
        time.sleep(args.settle)
        figures = {}
        for state in ("shown", "hidden"):
            if state == "hidden":
                day.hide()
                # Past the work that hiding itself brings (its threads end after a while).
                time.sleep(10)
            results = {}
            threads = {}
            for who, launch in (("ours", day.ours), ("mini", day.mini)):
                threads[who] = threading.Thread(
                    target=lambda w=who, l=launch: results.__setitem__(
                        w, switches_per_second(l.proc.pid, args.wakeup_seconds)))
                threads[who].start()
            for thread in threads.values():
                thread.join()
            figures[state] = results
            for who in ("ours", "mini"):
                total, rates = results[who]
                busiest = ", ".join(f"{p}/{n} {r:.2f}" for r, p, n in rates[:6] if r > 0)
                print(f"  {state:6} {'ours' if who == 'ours' else 'MiniBrowser':11}: "
                      f"{total:5.2f} switches/s ({busiest})", flush=True)
        ours_shown, mini_shown = figures["shown"]["ours"][0], figures["shown"]["mini"][0]
        ours_hidden, mini_hidden = figures["hidden"]["ours"][0], figures["hidden"]["mini"][0]
        ratio = lambda a, b: a / b if b else float("inf")  # noqa: E731
        print(f"idle chat page, context switches per second over {args.wakeup_seconds:g} s: "
              f"shown ours {ours_shown:.2f} vs MiniBrowser {mini_shown:.2f} (ratio "
              f"{ratio(ours_shown, mini_shown):.2f}), hidden ours {ours_hidden:.2f} vs "
              f"MiniBrowser {mini_hidden:.2f} (ratio {ratio(ours_hidden, mini_hidden):.2f}); "
              f"targets: at most 2x ({'met' if ours_shown <= 2 * mini_shown and ours_hidden <= 2 * mini_hidden else 'NOT met'}),"
              f" fewer hidden than shown ({'met' if ours_hidden < ours_shown else 'NOT met'})",
              flush=True)
    finally:
        day.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--minutes", type=float, default=4.0,
                        help="length of the busy day (default 4; e.g. 30 for hundreds of outages)")
    parser.add_argument("--settle", type=float, default=10.0)
    parser.add_argument("--pressure-settle", type=float, default=5.0)
    parser.add_argument("--wakeup-seconds", type=float, default=60.0)
    parser.add_argument("--only", choices=["soak", "wakeups"])
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    for path in (os.path.join(build, "zolvane-desktop"),
                 os.path.join(build, "bench", "lib", "libload_probe.so"), MINIBROWSER):
        if not os.path.exists(path):
            sys.exit(f"missing {path}")
    if "DISPLAY" not in os.environ or "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        sys.exit("run under Xvfb and a private session bus (bench/run.sh does)")
    if args.only in (None, "soak"):
        soak(args, build)
    if args.only in (None, "wakeups"):
        wakeups(args, build)


if __name__ == "__main__":
    main()
