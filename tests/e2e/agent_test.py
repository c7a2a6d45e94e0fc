#!/usr/bin/env python3
"""Making this computer an agent: linking it through the tray menu and the approval page, the
agent started, and the project folders added and removed on the first-run page."""
import json
import os

from harness import DEADLINE, check, process_alive, rgb, run_scenarios, shows_colour, wait_until
from zolvane_server import PAGE_COLOURS

SERVICE_OUTPUT = "agent at work"
APPROVAL_COLOUR = (0x20, 0x50, 0xC0)


def remote_answer(roots):
    return json.dumps({"enabled": True, "roots": roots, "max_mode": "edit",
                       "terminal": False, "restart_needed": False}) + "\n"


def link_and_start_agent(session):
    origin = session.server.origin
    approved = os.path.join(session.root, "approved")
    approval = origin + "/device?user_code=WXYZ-1234"
    session.tool_behaves(
        LOGIN_STDOUT="Open this address to approve\n" +
        json.dumps({"event": "code", "verification_uri_complete": approval}) + "\n",
        LOGIN_WAIT_FOR=approved,
        LOGIN_STDOUT_AFTER='{"event":"done"}\n',
        SERVICE_STDOUT=SERVICE_OUTPUT + "\n",
        REMOTE_STDOUT=remote_answer([]))
    session.write_settings('{"server": "%s", "agent": false, "theme": null}' % origin)
    try:
        app = session.start_app()
        wait_until("the server's page", shows_colour(session, app, rgb(PAGE_COLOURS["shire"])))
        session.wait_tray_label(app, "Agent: off")

        session.click_tray(app, "Link this computer…")
        wait_until("the approval page asked for", lambda: "/device?user_code=WXYZ-1234" in
                   session.server.paths())
        wait_until("the approval page shown", shows_colour(session, app, APPROVAL_COLOUR))
        check(session.services() == [], "the agent started before the approval")
        check(any(args == "login %s --json" % origin for _, args in session.tool_runs()),
              "runs: %r" % session.tool_runs())

        # The user approves on the server; the tool records the link and says so.
        session.link_tool(origin)
        open(approved, "w").close()
        session.wait_tray_label(app, "Agent: running")
        wait_until("the agent wanted in settings.json",
                   lambda: (session.settings() or {}).get("agent") is True)
        services = wait_until("a running agent", lambda: session.running_services())
        wait_until("the agent's output in agent.log",
                   lambda: SERVICE_OUTPUT in session.agent_log_text())

        # "Stop the agent" in the tray stops it and remembers that.
        session.click_tray(app, "Stop the agent")
        session.wait_tray_label(app, "Agent: off")
        wait_until("the agent stopped", lambda: not process_alive(services[0]))
        wait_until("the agent unwanted in settings.json",
                   lambda: session.settings().get("agent") is False)
    finally:
        open(approved, "w").close()


def add_and_remove_folder(session):
    origin = session.server.origin
    folder = os.path.join(session.home, "projects", "site")
    os.makedirs(folder)
    session.link_tool(origin)
    session.tool_behaves(REMOTE_STDOUT=remote_answer([]))
    session.write_settings('{"server": "%s", "agent": true, "theme": null}' % origin)
    app = session.start_app()
    session.wait_tray_label(app, "Agent: running")
    wait_until("the start-up folder refresh",
               lambda: any(args == "remote list --json" for _, args in session.tool_runs()))

    # The first-run page from the tray's "Settings…", with its folder section.
    wait_until("the server's page", shows_colour(session, app, rgb(PAGE_COLOURS["shire"])))
    session.click_tray(app, "Settings…")
    # In the server's look, "shire": the first-run page's background is light.
    wait_until("the first-run page", shows_colour(session, app, (0xF1, 0xEA, 0xD6)))
    window = session.wait_window(app)
    # Keyboard order on the page: address, Connect, Link, agent toggle, Open, Add folder.
    session.click(*session.content_point(window, 8, 300))
    session.key("Tab", "Tab", "Tab", "Tab", "Tab", "Tab")
    session.tool_behaves(REMOTE_STDOUT=remote_answer([folder]))
    before = session.screenshot()
    session.key("Return")

    chooser = wait_until("the folder chooser", lambda: chooser_window(session, app))
    # No window manager hands the dialog the keyboard: the pointer and the focus go there.
    geometry = session.window_geometry(chooser)
    session.tool("xdotool", "mousemove", "--sync", str(geometry[0] + geometry[2] // 2),
                 str(geometry[1] + 10))
    session.tool("xdotool", "windowfocus", "--sync", chooser)
    session.key("ctrl+l")
    session.type_text(folder)
    session.key("Return")
    added = "remote add %s --json" % folder
    wait_until("the tool asked to add the folder",
               lambda: any(args == added for _, args in session.tool_runs()))
    wait_until("the folder chooser closed", lambda: chooser_window(session, app) is None)
    # The new row moves everything below it: far more than a focus ring's worth of change.
    wait_until("the folder listed on the page",
               lambda: session.screenshot().changed_bytes(before) > 20000)

    # The folder is listed with its Remove button, which comes before "Add folder…" (were it
    # not listed, the same keys would open the chooser again and nothing would be removed).
    session.tool_behaves(REMOTE_STDOUT=remote_answer([]))
    window = session.wait_window(app)
    session.click(*session.content_point(window, 8, 300))
    session.key("Tab", "Tab", "Tab", "Tab", "Tab", "Tab")
    session.key("Return")
    removed = "remote remove %s --json" % folder
    wait_until("the tool asked to remove the folder",
               lambda: any(args == removed for _, args in session.tool_runs()))


def chooser_window(session, app):
    out = session.tool("xdotool", "search", "--onlyvisible", "--pid", str(app.pid),
                       check_rc=False)
    main = session.app_window(app)
    others = [wid for wid in out.split() if not main or wid != main[0]]
    sized = [wid for wid in others if (g := session.window_geometry(wid)) and g[2] > 200]
    return sized[0] if sized else None


if __name__ == "__main__":
    run_scenarios([link_and_start_agent, add_and_remove_folder])
