#pragma once
// Asking for the user's attention while the window is hidden or not focused: the tray icon's
// attention state and the window's urgency hint. Showing the window clears both.

namespace zolvane {

// Main thread. Does nothing while the window is shown and focused.
void request_attention();
// Any thread.
void clear_attention();
// Whether attention is being asked for now (main thread).
bool attention_requested();

} // namespace zolvane
