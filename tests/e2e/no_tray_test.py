#!/usr/bin/env python3
"""Desktops without a tray (stock GNOME): closing minimises instead of hiding, a hidden start
starts minimised, and a tray that comes or goes while the program runs switches the behaviour
(a stand-in tray watcher plays the desktop's tray). And the launcher's own menu: the desktop
file's actions reach the running program through a second start."""
from harness import DEADLINE, check, run_scenarios, wait_until


def close_until(session, app, wanted, key=False):
    """Closes the shown window with its close button (or Ctrl+W) until it is `wanted`: the
    title bar's page may still be loading when the window first shows."""
    def attempt():
        if session.window_state(app) == "shown":
            window = session.app_window(app)
            if window and key:
                session.key("ctrl+w")
            elif window:
                session.click_close_button(window)
        return session.window_state(app) == wanted
    wait_until("closing to make the window %s" % wanted, attempt)


def close_and_ctrl_w_minimise_without_a_tray(session):
    app = session.start_app()
    session.wait_window_state(app, "shown")
    close_until(session, app, "minimised")
    check(app.poll() is None, "closing ended the program")
    session.click_tray(app, "Open Zolvane")
    window = session.wait_window(app)
    session.wait_window_state(app, "shown")
    session.click(window[1] + window[3] // 2, window[2] + window[4] // 2)
    close_until(session, app, "minimised", key=True)
    check(app.poll() is None, "Ctrl+W ended the program")

    # A tray appears: closing hides again, as it always did with a tray.
    session.start_tray()
    session.click_tray(app, "Open Zolvane")
    session.wait_window_state(app, "shown")
    close_until(session, app, "hidden", key=True)
    session.click_tray(app, "Quit Zolvane", ends_program=True)
    check(app.wait(DEADLINE) == 0, "the program did not end cleanly")


close_and_ctrl_w_minimise_without_a_tray.tray = False
close_and_ctrl_w_minimise_without_a_tray.window_manager = True


def hidden_start_is_minimised_without_a_tray(session):
    app = session.start_app("--hidden")
    session.wait_window_state(app, "minimised")
    second = session.run_second()
    check(second.returncode == 0, "the second start ended with %d" % second.returncode)
    session.wait_window_state(app, "shown")

    # A tray comes: closing goes to it. It goes again: the window is back, minimised.
    session.start_tray()
    close_until(session, app, "hidden")
    session.stop_tray()
    session.wait_window_state(app, "minimised")
    session.click_tray(app, "Quit Zolvane", ends_program=True)
    check(app.wait(DEADLINE) == 0, "the program did not end cleanly")


hidden_start_is_minimised_without_a_tray.tray = False
hidden_start_is_minimised_without_a_tray.window_manager = True


def a_tray_host_that_goes_and_comes_switches_live(session):
    # The watcher stays; only its host goes and comes.
    app = session.start_app("--hidden")
    session.wait_tray_label(app, "Agent: off")
    check(session.window_state(app) in (None, "hidden"), "with a tray, a hidden start stays hidden")
    session.tray_host(False)
    session.wait_window_state(app, "minimised")
    session.tray_host(True)
    session.click_tray(app, "Open Zolvane")
    session.wait_window_state(app, "shown")
    close_until(session, app, "hidden")
    session.click_tray(app, "Quit Zolvane", ends_program=True)
    check(app.wait(DEADLINE) == 0, "the program did not end cleanly")


a_tray_host_that_goes_and_comes_switches_live.window_manager = True


def launcher_actions_reach_the_running_program(session):
    app = session.start_app("--hidden")
    session.wait_tray_label(app, "Agent: off")
    check(session.app_window(app) is None, "the hidden start showed its window")
    settings = session.run_second("--action=settings")
    check(settings.returncode == 0, "--action=settings ended with %d" % settings.returncode)
    session.wait_window(app)
    # An unknown action is named and ignored: the start hands over as a plain one.
    unknown = session.run_second("--action=bogus")
    check(unknown.returncode == 0, "an unknown action ended with %d" % unknown.returncode)
    check(unknown.stderr.decode().startswith("zolvane-desktop: unknown action 'bogus' (ignored)"),
          "warning: %r" % unknown.stderr)
    check(app.poll() is None, "an unknown action ended the program")
    quit_ = session.run_second("--action=quit")
    check(quit_.returncode == 0, "--action=quit ended with %d" % quit_.returncode)
    check(app.wait(DEADLINE) == 0, "the program did not end cleanly")

    # A first start with an action does it once it has started.
    first = session.start_app("--hidden", "--action=quit")
    check(first.wait(DEADLINE) == 0, "a first start with --action=quit did not end cleanly")


if __name__ == "__main__":
    run_scenarios([close_and_ctrl_w_minimise_without_a_tray,
                   hidden_start_is_minimised_without_a_tray,
                   a_tray_host_that_goes_and_comes_switches_live,
                   launcher_actions_reach_the_running_program])
