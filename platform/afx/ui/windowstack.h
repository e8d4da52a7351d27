// Windows on a desktop with a window manager: a modal window opens centred
// over the window it belongs to, above it, and with the keyboard focus, as
// the one thing the user has to answer now.
#pragma once

class wxTopLevelWindow;

namespace afx {

// Once per program, after the toolkit has started: from then on every
// modal dialog (boxes, wizards, progress) opens centred on its parent and,
// once the window manager shows it, is raised and given the focus.
void KeepModalWindowsOnTop();

// Asks the window manager to raise `window` and give it the focus now, as
// a click of the user would; when it is not shown yet, as soon as it is.
void PresentWindow(wxTopLevelWindow* window);

} // namespace afx
