#include "afx/ui/messagebox.h"

#include "afx/ui/windowstack.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
// After msgdlg.h, which declares its base.
#include <wx/generic/msgdlgg.h>

namespace afx {

using namespace winapi;

namespace {

long ToWxStyle(UINT style)
{
    long wx = wxCENTRE;
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        wx |= wxOK | wxCANCEL;
        break;
    case MB_YESNOCANCEL:
        wx |= wxYES_NO | wxCANCEL;
        break;
    case MB_YESNO:
        wx |= wxYES_NO;
        break;
    default:
        wx |= wxOK;
        break;
    }
    switch (style & MB_ICONMASK) {
    case MB_ICONERROR:
        return wx | wxICON_ERROR;
    case MB_ICONQUESTION:
        return wx | wxICON_QUESTION;
    case MB_ICONEXCLAMATION:
        return wx | wxICON_EXCLAMATION;
    case MB_ICONINFORMATION:
        return wx | wxICON_INFORMATION;
    default:
        // No icon flag at all: the generic dialog takes wxICON_NONE for one.
        return wx;
    }
}

// Only a button the box has answers as itself; a box closed any other way
// (Escape, the window manager's close, Alt+F4) changes nothing.
int ToAnswer(int wxAnswer, UINT style)
{
    const UINT buttons = style & MB_TYPEMASK;
    const bool yesNo = buttons == MB_YESNO || buttons == MB_YESNOCANCEL;
    switch (wxAnswer) {
    case wxID_YES:
        return yesNo ? IDYES : NonDestructiveAnswer(style);
    case wxID_NO:
        return yesNo ? IDNO : NonDestructiveAnswer(style);
    case wxID_OK:
        return yesNo ? NonDestructiveAnswer(style) : IDOK;
    default:
        return NonDestructiveAnswer(style);
    }
}

// Win32 texts break lines with "\r\n" (and some with "\n\r"); GTK would
// break at each of the two characters and show a blank line.
wxString BoxText(const std::string& text)
{
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            const char pair = c == '\r' ? '\n' : '\r';
            if (i + 1 < text.size() && text[i + 1] == pair)
                ++i;
            lines += '\n';
        } else {
            lines += c;
        }
    }
    return wxString::FromUTF8(lines);
}

} // namespace

int MessageBox(wxWindow* parent, const std::string& text, const std::string& caption, UINT style)
{
    const wxString title = !caption.empty() ? wxString::FromUTF8(caption)
                           : wxTheApp        ? wxTheApp->GetAppDisplayName()
                                             : wxString();
    // GTK's own message dialog draws no icon for its kind of message; wx's
    // generic one shows the icon theme's and the same stock buttons.
    wxGenericMessageDialog dialog(parent, BoxText(text), title, ToWxStyle(style));
    // wx would take Escape and the window's close for the box's first
    // button, which is Yes in a Yes/No box: both end it with no button.
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers() && dialog.IsModal())
            dialog.EndModal(wxID_CANCEL);
        else
            event.Skip();
    });
    dialog.Bind(wxEVT_CLOSE_WINDOW, [&dialog](wxCloseEvent& event) {
        if (dialog.IsModal())
            dialog.EndModal(wxID_CANCEL);
        else
            event.Skip();
    });
    // Above its owner and with the focus, so the keys reach it.
    KeepModalWindowsOnTop();
    return ToAnswer(dialog.ShowModal(), style);
}

} // namespace afx
