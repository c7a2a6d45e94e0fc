#pragma once
// When the system runs short of memory (GIO's memory monitor warns), the web processes drop
// what they can rebuild: their memory caches and the pages kept for going back.

#include <webkit2/webkit2.h>

namespace zolvane::platform {

// Listens, for as long as the process lives, to the system's low-memory warnings on behalf of
// `context`'s web processes. Main thread; a second call does nothing.
void release_memory_on_warning(WebKitWebContext* context);

// How many warnings have been passed on to the web processes, and how many of those the
// engine has finished acting on (diagnostics and tests).
unsigned memory_releases_asked();
unsigned memory_releases_done();

} // namespace zolvane::platform
