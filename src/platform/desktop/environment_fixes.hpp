#pragma once
// Environment settings that must be in place before GTK and WebKit start.

namespace zolvane::platform {

// WEBKIT_DISABLE_DMABUF_RENDERER=1 when unset and the NVIDIA driver runs on X11; GTK_USE_PORTAL=0
// when unset, so that no desktop portal can stall dialogs. Values the user set are kept.
void apply_environment_fixes();

// The rule behind the first fix, with its inputs spelled out (for tests).
bool should_disable_dmabuf(bool variable_set, bool nvidia_driver, bool on_x11);

} // namespace zolvane::platform
