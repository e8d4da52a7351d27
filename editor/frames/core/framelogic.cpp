/*
 * Turns focus and key facts into decisions without touching a window. For example, with the tree
 * bar visible and a view that lacks the focus, NextPaneTarget gives View; with the focus on that
 * view it gives Tree. TextEditingKey answers None for anything with Alt, and without Ctrl only a
 * plain Delete counts.
 */
#include "editor/frames/core/framelogic.h"

namespace tarnwick {

PaneTarget NextPaneTarget(bool focusInTreeBar, bool treeBarVisible, bool hasView, bool focusOnView)
{
    if (focusInTreeBar)
        return hasView ? PaneTarget::View : PaneTarget::None;
    if (treeBarVisible)
        return focusOnView || !hasView ? PaneTarget::Tree : PaneTarget::View;
    return hasView && !focusOnView ? PaneTarget::View : PaneTarget::None;
}

TextKey TextEditingKey(int keyCode, bool ctrl, bool shift, bool alt)
{
    // wx's key codes of the letters and of Delete.
    constexpr int kDelete = 127;
    if (alt)
        return TextKey::None;
    if (!ctrl)
        return keyCode == kDelete && !shift ? TextKey::Delete : TextKey::None;
    switch (keyCode) {
    case 'Z':
        return shift ? TextKey::Redo : TextKey::Undo;
    case 'Y':
        return shift ? TextKey::None : TextKey::Redo;
    case 'A':
        return shift ? TextKey::None : TextKey::SelectAll;
    default:
        return TextKey::None;
    }
}

} // namespace tarnwick
