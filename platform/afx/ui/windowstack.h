// Windows on a desktop with a window manager: a modal window opens centred
// over the window it belongs to, above it, and with the keyboard focus, as
// the one thing the user has to answer now.
#pragma once

namespace afx {

// Once per program, after the toolkit has started: from then on every
// modal dialog (boxes, wizards, progress) opens centred on its parent and,
// once the window manager shows it, is made large enough for its contents,
// centred there again (the manager may have placed it elsewhere), raised
// and given the focus.
void KeepModalWindowsOnTop();

} // namespace afx
