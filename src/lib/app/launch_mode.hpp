#pragma once
// How this start shows itself: `--hidden` makes the window without showing it (the tray and
// a second start bring it forward).

namespace zolvane {

void set_start_hidden(bool hidden);
// True once after set_start_hidden(true): the first window stays hidden, later ones do not.
bool take_start_hidden();

} // namespace zolvane
