// The main frame's rules that need no window.
#pragma once

namespace tarnwick {

enum class PaneTarget { None, View, Tree };

// Where F6 (next pane) moves the keyboard focus: from the tree bar to the
// chart view; otherwise to the tree while its bar shows (unless a view that
// lacks the focus is there to take it); with the bar hidden, to the view.
PaneTarget NextPaneTarget(bool focusInTreeBar, bool treeBarVisible, bool hasView, bool focusOnView);

// The keys that a text field and the chart both know. While a text field
// has the focus they are its own (Ctrl+Z, Ctrl+Y or Ctrl+Shift+Z, Ctrl+A,
// Delete), so that the chart menu's accelerators never take them from it.
enum class TextKey { None, Undo, Redo, SelectAll, Delete };
TextKey TextEditingKey(int keyCode, bool ctrl, bool shift, bool alt);

} // namespace tarnwick
