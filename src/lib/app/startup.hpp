#pragma once
// Start-up and the run loop: single instance, the shell, the setup step, the loop.

#include "core/result.hpp"
#include "lib/app/app_state.hpp"
#include "platform/web/page_source.hpp"

namespace zolvane {

struct StartOptions {
    // Where our pages come from; the embedded pages when empty (tests add fixture pages).
    platform::PageSource pages;
};

// Makes the window shell with the application's configuration and handlers. GTK must be
// initialised on this thread.
Result<void> build_shell(const StartOptions& options = {});

// The setup step, on the main thread: settings, tool paths, the agent handle, App, tray,
// window, background jobs, and the agent when wanted.
Result<App*> setup_app();

// The program: hands over to a running instance, or runs the application until it exits.
int run(int argc, char** argv);

} // namespace zolvane
