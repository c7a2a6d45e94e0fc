#!/usr/bin/env python3
"""Ending the program from outside, as a logout, `kill` or a Ctrl-C in its terminal does: the
agent is stopped in order, running link and folder runs of the tool are ended, and the tool's
processes got nothing of the program's own (descriptors, environment adjustments)."""
import os
import signal
import subprocess

from harness import DEADLINE, check, process_alive, run_scenarios, wait_until

# The agent's grace after SIGTERM before it is killed.
AGENT_GRACE = 15


def start_in_terminal(session, env):
    """The program as a terminal starts it: the leader of a process group of its own."""
    app = subprocess.Popen([session.program], env=env, cwd=session.home,
                           stdout=subprocess.DEVNULL, process_group=0,
                           stderr=open(os.path.join(session.root, "app-stderr"), "ab"))
    session.apps.append(app)
    return app


def descriptors(pid, script):
    """The descriptors of `pid` but those of the shell running the stand-in itself."""
    fds = {}
    for name in os.listdir("/proc/%d/fd" % pid):
        try:
            fds[int(name)] = os.readlink("/proc/%d/fd/%s" % (pid, name))
        except OSError:
            pass
    # dash keeps its script and a null device for background jobs above 9, close-on-exec.
    return sorted(fd for fd, target in fds.items()
                  if fd < 10 or target not in (script, "/dev/null"))


def environment(pid):
    with open("/proc/%d/environ" % pid, "rb") as f:
        entries = f.read().decode(errors="replace").split("\0")
    return dict(entry.split("=", 1) for entry in entries if "=" in entry)


def runs_of(session, prefix):
    return [pid for pid, args in session.tool_runs() if args.startswith(prefix)]


def ctrl_c_in_the_terminal(session):
    origin = session.server.origin
    signals = os.path.join(session.root, "agent-signals")
    never = os.path.join(session.root, "never")
    session.link_tool(origin)
    session.tool_behaves(SERVICE_SIGNALS=signals, LOGIN_WAIT_FOR=never, REMOTE_WAIT_FOR=never)
    session.write_settings('{"server": "%s", "agent": true, "theme": null}' % origin)
    # The program sets GTK_USE_PORTAL itself; its children must not see that. A terminal that
    # is itself an AppImage passes its runtime's variables on: they are not the program's, and
    # nothing it starts gets them.
    env = dict(session.env)
    env.pop("GTK_USE_PORTAL")
    runtime_variables = {"APPIMAGE": "/opt/Terminal.AppImage", "APPDIR": "/tmp/.mount_term",
                         "ARGV0": "terminal", "OWD": "/", "APPIMAGE_EXTRACT_AND_RUN": "1"}
    app = start_in_terminal(session, dict(env, **runtime_variables))
    session.wait_tray_label(app, "Agent: running")
    service = wait_until("a running agent", lambda: session.running_services())[0]
    remote = wait_until("the start-up folder run", lambda: runs_of(session, "remote list"))[0]
    session.click_tray(app, "Link this computer…")
    login = wait_until("a link run", lambda: runs_of(session, "login "))[0]

    # Exactly the three standard descriptors, and the environment the program was given.
    script = os.path.realpath(session.env["ZOLVANE_DESKTOP_CLI"])
    check(descriptors(service, script) == [0, 1, 2],
          "the agent got descriptors %r" % descriptors(service, script))
    check(environment(service) == env, "the agent's environment differs: %r" %
          sorted(set(environment(service).items()) ^ set(env.items())))
    check(os.getpgid(service) == service, "the agent is not in a group of its own")

    # Ctrl-C: the terminal signals the whole foreground group.
    os.killpg(app.pid, signal.SIGINT)
    code = app.wait(DEADLINE)
    check(code == 0, "the program ended with %d" % code)
    with open(signals) as f:
        got = f.read().split()
    check(got == ["TERM"], "the agent received %r, not one SIGTERM from the program" % got)
    for pid, what in ((service, "the agent"), (login, "the link run"), (remote, "the folder run")):
        check(not process_alive(pid), "%s outlived the program" % what)


def second_signal_ends_the_agent_at_once(session):
    origin = session.server.origin
    session.link_tool(origin)
    session.tool_behaves(SERVICE_IGNORE_TERM="1")
    session.write_settings('{"server": "%s", "agent": true, "theme": null}' % origin)
    app = session.start_app()
    session.wait_tray_label(app, "Agent: running")
    service = wait_until("a running agent", lambda: session.running_services())[0]

    # A logout sends SIGTERM, then an impatient user another signal: the agent, which ignores
    # SIGTERM, is killed without waiting for the rest of its grace.
    app.send_signal(signal.SIGTERM)
    app.send_signal(signal.SIGHUP)
    try:
        code = app.wait(AGENT_GRACE - 3)
    except subprocess.TimeoutExpired:
        raise AssertionError("the program waited for the agent's grace after a second signal")
    check(code == 0, "the program ended with %d" % code)
    check(not process_alive(service), "the agent outlived the program")


if __name__ == "__main__":
    run_scenarios([ctrl_c_in_the_terminal, second_signal_ends_the_agent_at_once])
