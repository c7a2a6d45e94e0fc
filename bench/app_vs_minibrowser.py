#!/usr/bin/env python3
"""Our program side by side with WebKitGTK's own MiniBrowser, each started fresh (empty home,
config, cache and state directories) under the same X server and session bus.

Both are observed by the same preloaded probe (build/bench/lib/libload_probe.so), which writes
monotonic timestamps of page loads to a file; nothing in the product changes for this.

Figures (medians over the runs; the machine is shared, so single runs are noisy):
  start      exec to both our pages loaded and the first status rendered (the version text
             shown on the first-run page), vs exec to MiniBrowser's page loaded
  pss        Pss of the whole process tree (program, WebKit children) after settling, and of
             each of our processes
  server     the same two with a server page: ours set to a loopback server, MiniBrowser
             showing that server's page
  roundtrip  get_status through the command bridge, p50/p99 over N sequential calls
  idle       CPU (utime+stime, reaped children included) of the whole tree over a window,
             with a server set and the agent (the scripted stand-in tool) supervised

Run under Xvfb and a private session bus, e.g. bench/run.sh.
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
OWN_ORIGIN = "zolvane://app.invalid/"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICKS = os.sysconf("SC_CLK_TCK")


def proc_stat(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()


def process_tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            children.setdefault(int(proc_stat(entry)[1]), []).append(int(entry))
        except (OSError, IndexError):
            pass
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def tree_pss_kib(root):
    total = 0
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def pss_by_process(root):
    """[(name, MiB)] of the tree: the program, then WebKit's processes by kind."""
    found = []
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/smaps_rollup") as f:
                kib = next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except (OSError, StopIteration):
            continue
        found.append((pid, name.replace("WebKitWebProces", "web").replace("WebKitNetworkPr",
                                                                          "network"), kib / 1024))
    return [(name, mib) for _, name, mib in sorted(found)]


def cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def tree_cpu_ticks(root, exclude=lambda pid: False):
    """utime+stime+cutime+cstime per live process of the tree, skipping excluded subtrees."""
    ticks = {}
    skip = set()
    for pid in process_tree(root):
        if pid in skip or exclude(pid):
            skip.update(process_tree(pid))
            continue
        try:
            fields = proc_stat(pid)
            ticks[pid] = sum(int(fields[i]) for i in (11, 12, 13, 14))
        except (OSError, IndexError):
            pass
    return ticks


class Launch:
    """One program started with the probe in a fresh set of user directories."""

    def __init__(self, argv, probe, extra_env=None, home=None):
        self.home = home or tempfile.mkdtemp(prefix="zolvane-bench-")
        self.events = os.path.join(self.home, "probe.log")
        env = dict(os.environ)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
            env.pop(name, None)
        env.update(
            HOME=self.home,
            XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
            XDG_DATA_HOME=os.path.join(self.home, ".local/share"),
            XDG_STATE_HOME=os.path.join(self.home, ".local/state"),
            XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
            LD_PRELOAD=probe,
            BENCH_PROBE_OUT=self.events,
        )
        env.update(extra_env or {})
        self.log = open(os.path.join(self.home, "stderr.log"), "wb")
        self.start_ns = time.monotonic_ns()
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=self.log, start_new_session=True)

    def lines(self):
        try:
            with open(self.events) as f:
                return [line.split(" ", 2) for line in f.read().splitlines()]
        except OSError:
            return []

    def wait_for(self, done, limit=90):
        """Polls the probe's events until `done(lines)` gives a value; fails after `limit` s."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            value = done(self.lines())
            if value is not None:
                return value
            if self.proc.poll() is not None:
                raise RuntimeError(f"{self.proc.args[0]} ended early: {self.proc.returncode}; "
                                   f"see {self.home}/stderr.log")
            time.sleep(0.005)
        raise RuntimeError(f"{self.proc.args[0]}: no answer in {limit} s; events: {self.lines()}")

    def stop(self):
        tree = process_tree(self.proc.pid)
        for sig in (signal.SIGTERM, signal.SIGKILL):
            for pid in tree:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            try:
                self.proc.wait(timeout=5)
                break
            except subprocess.TimeoutExpired:
                pass
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)


def loaded_at(lines, kind, uri_test):
    for fields in lines:
        if len(fields) == 3 and fields[0] == kind and uri_test(fields[2]):
            return int(fields[1])
    return None


def our_ready(launch):
    """The times of: title bar loaded, first-run page loaded, its status rendered."""
    def done(lines):
        times = [loaded_at(lines, "finished", lambda u: u == OWN_ORIGIN + "titlebar.html"),
                 loaded_at(lines, "finished", lambda u: u == OWN_ORIGIN + "index.html"),
                 loaded_at(lines, "rendered", lambda u: True)]
        return None if None in times else times
    return launch.wait_for(done)


def median(values):
    return statistics.median(values)


def server_settings_home(origin):
    """A fresh home whose settings name `origin` as the server (agent off)."""
    home = tempfile.mkdtemp(prefix="zolvane-bench-")
    settings = os.path.join(home, ".config", "org.zolvane.desktop")
    os.makedirs(settings)
    with open(os.path.join(settings, "settings.json"), "w") as f:
        json.dump({"server": origin, "agent": False, "theme": None}, f)
    return home


def start_and_pss(args, probe, program, page_url, server_origin=None):
    """Starts of ours and MiniBrowser, alternating. Without `server_origin` both show the
    first-run page; with it, ours starts on that server and MiniBrowser shows its page."""
    ours, theirs, ours_pss, theirs_pss = [], [], [], []
    steps = []  # ours: title bar loaded, content page loaded, status rendered
    processes = []  # ours: PSS per process
    own_env = {"BENCH_PROBE_RENDERED_URI": OWN_ORIGIN + "index.html",
               "BENCH_PROBE_RENDERED_ELEMENT": "version"}
    if server_origin:
        page_url = server_origin + "/"
        own_env = {}

    def start_ours():
        home = server_settings_home(server_origin) if server_origin else None
        return Launch([program], probe, own_env, home=home)

    def ours_ready(launch):
        if not server_origin:
            return our_ready(launch)
        return launch.wait_for(lambda lines: (lambda t: None if None in t else t)(
            [loaded_at(lines, "finished", lambda u: u == OWN_ORIGIN + "titlebar.html"),
             loaded_at(lines, "finished", lambda u: u.startswith(server_origin))]))

    # One unmeasured start of each first: the session bus activates its accessibility bus on
    # the first GTK program, and the files are then in the page cache for both alike.
    for who in ("ours", "mini"):
        launch = start_ours() if who == "ours" else Launch([MINIBROWSER, page_url], probe)
        launch.wait_for(lambda lines: loaded_at(lines, "finished", lambda u: True))
        time.sleep(1)
        launch.stop()
    for run in range(args.runs):
        # Alternate who goes first so drifting load on the shared machine hits both alike.
        order = ["ours", "mini"] if run % 2 == 0 else ["mini", "ours"]
        for who in order:
            if who == "ours":
                launch = start_ours()
                events = ours_ready(launch)
                steps.append([(t - launch.start_ns) / 1e6 for t in events])
                ready = max(events)
            else:
                launch = Launch([MINIBROWSER, page_url], probe)
                ready = launch.wait_for(
                    lambda lines: loaded_at(lines, "finished", lambda u: u == page_url))
            ms = (ready - launch.start_ns) / 1e6
            time.sleep(args.settle)
            pss = tree_pss_kib(launch.proc.pid) / 1024
            each = pss_by_process(launch.proc.pid)
            launch.stop()
            (ours if who == "ours" else theirs).append(ms)
            (ours_pss if who == "ours" else theirs_pss).append(pss)
            if who == "ours":
                processes.append(each)
            print(f"  run {run + 1} {who:4}: start {ms:7.0f} ms, tree PSS {pss:6.1f} MiB ("
                  + ", ".join(f"{name} {mib:.1f}" for name, mib in each) + ")", flush=True)
    shown = "a server page" if server_origin else "the first-run page"
    print(f"[{shown}] start to loaded (median of {args.runs}): ours {median(ours):.0f} ms, "
          f"MiniBrowser {median(theirs):.0f} ms, ratio {median(ours) / median(theirs):.2f}")
    if server_origin:
        print("  ours, medians: title bar loaded {:.0f} ms, server page loaded {:.0f} ms".format(
            *(median(s[i] for s in steps) for i in range(2))))
    else:
        print("  ours, medians: title bar loaded {:.0f} ms, first-run page loaded {:.0f} ms, "
              "status rendered {:.0f} ms".format(*(median(s[i] for s in steps) for i in range(3))))
    if processes and all(len(p) == len(processes[0]) for p in processes):
        print("  ours, PSS per process (medians, in start order): " + ", ".join(
            f"{processes[0][i][0]} {median(p[i][1] for p in processes):.1f} MiB"
            for i in range(len(processes[0]))))
    print(f"[{shown}] tree PSS after {args.settle:g} s (median of {args.runs}): ours "
          f"{median(ours_pss):.1f} MiB, MiniBrowser {median(theirs_pss):.1f} MiB, ratio "
          f"{median(ours_pss) / median(theirs_pss):.2f}", flush=True)


def roundtrips(args, probe, program):
    p50s, p99s, means = [], [], []
    env = {"BENCH_PROBE_RENDERED_URI": OWN_ORIGIN + "index.html",
           "BENCH_PROBE_RENDERED_ELEMENT": "version",
           "BENCH_PROBE_ROUNDTRIPS": str(args.calls)}
    for run in range(args.roundtrip_runs):
        launch = Launch([program], probe, env)
        try:
            result = launch.wait_for(
                lambda lines: next((f for f in lines if f[0] in ("roundtrip", "error")), None),
                limit=300)
        finally:
            launch.stop()
        if result[0] == "error":
            raise RuntimeError(" ".join(result))
        p50, p99, mean, page_mean = (int(v) for v in result[2].split())
        p50s.append(p50)
        p99s.append(p99)
        means.append(mean)
        print(f"  run {run + 1}: p50 {p50} us, p99 {p99} us, mean {mean} us (mean by the "
              f"page's coarse clock {page_mean} us)", flush=True)
    print(f"get_status round trip over {args.calls} calls (median of {args.roundtrip_runs} "
          f"runs): p50 {median(p50s) / 1000:.2f} ms, p99 {median(p99s) / 1000:.2f} ms, "
          f"mean {median(means) / 1000:.2f} ms", flush=True)


class BenchServer:
    """The loopback test server with the probe document and one page."""

    ROUTES = {
        "/.well-known/zolvane.json": {
            "body": json.dumps({"service": "zolvane", "name": "Bench"}),
            "headers": {"Content-Type": "application/json"}},
        "/": {"body": "<!doctype html><html lang=\"en\" data-theme=\"moria\"><head>"
                      "<meta charset=\"utf-8\"><title>Bench server</title></head>"
                      "<body><p>A server page.</p></body></html>",
              "headers": {"Content-Type": "text/html; charset=utf-8"}},
    }

    def __enter__(self):
        self.work = tempfile.mkdtemp(prefix="zolvane-bench-server-")
        routes_file = os.path.join(self.work, "routes.json")
        with open(routes_file, "w") as f:
            json.dump(self.ROUTES, f)
        self.server = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "tests/fixtures/test_server.py"), routes_file],
            stdout=subprocess.PIPE, text=True)
        self.origin = f"http://127.0.0.1:{int(self.server.stdout.readline())}"
        return self

    def __exit__(self, *_):
        self.server.terminate()
        self.server.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def idle_cpu(args, probe, program, origin):
    tool = os.path.join(ROOT, "tests/fixtures/zolvane")
    whole, without_agent = [], []
    for run in range(args.idle_runs):
        home = tempfile.mkdtemp(prefix="zolvane-bench-")
        settings = os.path.join(home, ".config", "org.zolvane.desktop")
        os.makedirs(settings)
        with open(os.path.join(settings, "settings.json"), "w") as f:
            json.dump({"server": origin, "agent": True, "theme": None}, f)
        tool_home = os.path.join(home, "zolvane-home")
        os.makedirs(os.path.join(tool_home, ".config", "zolvane"))
        with open(os.path.join(tool_home, ".config", "zolvane", "zolvane.json"), "w") as f:
            json.dump({"instances": {"bench": {"base_url": origin}}}, f)
        calls = os.path.join(home, "tool-calls")
        launch = Launch([program], probe, {"ZOLVANE_DESKTOP_CLI": tool,
                                           "ZOLVANE_HOME": tool_home,
                                           "ZOLVANE_FAKE_CALLS": calls}, home=home)
        try:
            launch.wait_for(lambda lines: loaded_at(
                lines, "finished", lambda u: u.startswith(origin)))

            def agent_pid():
                # The stand-in records "<pid> service run"; it keeps its pid as it execs.
                try:
                    with open(calls) as f:
                        pids = [int(line.split()[0]) for line in f
                                if line.split()[1:3] == ["service", "run"]]
                except OSError:
                    return None
                tree = process_tree(launch.proc.pid)
                return next((p for p in reversed(pids) if p in tree), None)
            launch.wait_for(lambda lines: agent_pid())
            agent = agent_pid()
            time.sleep(args.settle)
            is_agent = lambda pid: pid == agent  # noqa: E731
            before_all = tree_cpu_ticks(launch.proc.pid)
            before_app = tree_cpu_ticks(launch.proc.pid, is_agent)
            time.sleep(args.idle_seconds)
            after_all = tree_cpu_ticks(launch.proc.pid)
            after_app = tree_cpu_ticks(launch.proc.pid, is_agent)
            if agent_pid() != agent:
                raise RuntimeError("the agent was restarted during the idle window")
        finally:
            launch.stop()
        used = lambda a, b: sum(v - b.get(p, 0) for p, v in a.items()) / TICKS  # noqa: E731
        whole.append(used(after_all, before_all))
        without_agent.append(used(after_app, before_app))
        print(f"  run {run + 1}: {whole[-1]:.2f} s CPU in {args.idle_seconds:g} s "
              f"({whole[-1] / args.idle_seconds * 100:.2f} %), of which the program and "
              f"WebKit {without_agent[-1]:.2f} s", flush=True)
    print(f"idle CPU with the agent supervised over {args.idle_seconds:g} s (median of "
          f"{args.idle_runs}): {median(whole):.2f} s = {median(whole) / args.idle_seconds * 100:.2f}"
          f" % of one core (program and WebKit alone {median(without_agent):.2f} s)", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=5.0)
    parser.add_argument("--calls", type=int, default=1000)
    parser.add_argument("--roundtrip-runs", type=int, default=3)
    parser.add_argument("--idle-seconds", type=float, default=60.0)
    parser.add_argument("--idle-runs", type=int, default=3)
    parser.add_argument("--only", choices=["start", "server", "roundtrip", "idle"])
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    program = os.path.join(build, "zolvane-desktop")
    probe = os.path.join(build, "bench", "lib", "libload_probe.so")
    for path in (program, probe, MINIBROWSER):
        if not os.path.exists(path):
            sys.exit(f"missing {path}")
    if "DISPLAY" not in os.environ or "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        sys.exit("run under Xvfb and a private session bus (bench/run.sh does)")

    pages = tempfile.mkdtemp(prefix="zolvane-bench-pages-")
    try:
        # MiniBrowser loads the same first-run page (with its styles and scripts, as staged for
        # the program's resources) from local files.
        shutil.copytree(os.path.join(build, "pages", "staged"), os.path.join(pages, "pages"))
        page_url = f"file://{pages}/pages/index.html"
        with BenchServer() as server:
            if args.only in (None, "start"):
                start_and_pss(args, probe, program, page_url)
            if args.only in (None, "start", "server"):
                start_and_pss(args, probe, program, page_url, server.origin)
            if args.only in (None, "roundtrip"):
                roundtrips(args, probe, program)
            if args.only in (None, "idle"):
                idle_cpu(args, probe, program, server.origin)
    finally:
        shutil.rmtree(pages, ignore_errors=True)


if __name__ == "__main__":
    main()
