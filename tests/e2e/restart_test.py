#!/usr/bin/env python3
"""Starting again: with the saved server and agent, quitting with the agent stopped, and a
settings file that is no longer readable."""
from harness import (MORIA_FRAME, SHIRE_FRAME, DEADLINE, check, process_alive, rgb,
                     run_scenarios, shows_colour, wait_until)
from zolvane_server import PAGE_COLOURS

SERVICE_OUTPUT = "service says hello"


def quit_from_tray(session, app):
    session.click_tray(app, "Quit Zolvane", ends_program=True)
    code = app.wait(DEADLINE)
    check(code == 0, "the program ended with %d" % code)


def restart_with_saved_server_and_agent(session):
    session.link_tool(session.server.origin)
    session.tool_behaves(SERVICE_STDOUT=SERVICE_OUTPUT + "\n")
    session.write_settings('{"server": "%s", "agent": true, "theme": null}' %
                           session.server.origin)

    for run in (1, 2):
        app = session.start_app()
        wait_until("the server's page (start %d)" % run,
                   shows_colour(session, app, rgb(PAGE_COLOURS["shire"])))
        session.wait_frame(app, SHIRE_FRAME)
        session.wait_tray_label(app, "Agent: running")
        check("Stop the agent" in session.tray_menu(app)[1], "the toggle does not offer a stop")
        services = wait_until("one running agent", lambda: session.running_services())
        check(len(services) == 1, "more than one agent: %r" % services)
        wait_until("the agent's output in agent.log",
                   lambda: session.agent_log_text().count(SERVICE_OUTPUT) == run)

        # Quitting stops the agent first.
        quit_from_tray(session, app)
        check(not process_alive(services[0]), "the agent outlived the program")
        saved = session.settings()
        check(saved["server"] == session.server.origin and saved["agent"] is True,
              "the saved settings changed: %r" % saved)
    check(len(session.services()) == 2, "runs: %r" % session.tool_runs())


def corrupt_settings(session):
    corrupt = '{"server": "%s", "agent": tru' % session.server.origin
    session.write_settings(corrupt)
    app = session.start_app()
    session.wait_window(app)
    session.wait_frame(app, MORIA_FRAME)
    wait_until("the first-run page", shows_colour(session, app, (0x0B, 0x0D, 0x10)))
    session.wait_tray_label(app, "Agent: off")
    check(app.poll() is None, "the program ended")
    check(session.services() == [], "the agent ran: %r" % session.tool_runs())
    check("/" not in session.server.paths(), "the unreadable server was opened")
    check(open(session.settings_path).read() == corrupt, "the unreadable file was changed")
    quit_from_tray(session, app)


def saved_server_that_is_no_address(session):
    # Hand-edited: a no-break space pasted before the address. The parser refuses it; the
    # first-run page offers it, and "Connect" (which trims it) takes it as it is shown.
    saved = '{"server": "\u00a0%s", "agent": true, "theme": null}' % session.server.origin
    session.link_tool(session.server.origin)
    session.write_settings(saved)
    app = session.start_app()
    session.wait_window(app)
    wait_until("the first-run page", shows_colour(session, app, (0x0B, 0x0D, 0x10)))
    session.wait_tray_label(app, "Agent: off")
    check(app.poll() is None, "the program ended")
    check("Failed to setup app" not in session.stderr_text(), session.stderr_text())
    check(session.services() == [], "the agent ran: %r" % session.tool_runs())
    check("/" not in session.server.paths(), "the saved text was opened")
    check(open(session.settings_path).read() == saved, "the file was changed")

    # The address field holds the saved text: submitting it unchanged connects.
    window = session.wait_window(app)
    session.click(*session.content_point(window, 8, 300))
    session.key("Tab")
    session.key("Return")
    wait_until("settings.json with the server",
               lambda: (session.settings() or {}).get("server") == session.server.origin)
    wait_until("the server's page", shows_colour(session, app, rgb(PAGE_COLOURS["shire"])))
    quit_from_tray(session, app)


if __name__ == "__main__":
    run_scenarios([restart_with_saved_server_and_agent, corrupt_settings,
                   saved_server_that_is_no_address])
