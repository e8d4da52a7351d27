#include "afx/ui/windowstack.h"

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>

#include <gtk/gtk.h>

namespace afx {

namespace {

constexpr const char* kPresentOnMap = "kelm-present-on-map";

void Present(GtkWidget* widget) { gtk_window_present(GTK_WINDOW(widget)); }

// Once the window manager has framed and placed a dialog, it goes over its
// parent: a place asked for before then may be overruled by the manager's
// own. A dialog laid out before the frame's own size was known may also
// have been given a client area smaller than its contents: its buttons and
// fields would show cut.
void MakeWholeAndCentre(wxTopLevelWindow* window)
{
    if (wxSizer* sizer = window->GetSizer()) {
        const wxSize client = window->GetClientSize();
        wxSize whole = sizer->GetMinSize();
        whole.IncTo(client);
        if (whole != client) {
            window->SetMinClientSize(sizer->GetMinSize());
            window->SetClientSize(whole);
            window->Layout();
        }
    }
    if (window->GetParent())
        window->CentreOnParent();
}

gboolean OnMapped(GtkWidget* widget, GdkEvent*, gpointer data)
{
    Present(widget);
    auto* window = static_cast<wxTopLevelWindow*>(data);
    window->CallAfter([window] { MakeWholeAndCentre(window); });
    return FALSE;
}

// A window the window manager has not mapped yet cannot be raised: the
// request goes when it is mapped, every time it is.
void PresentWhenMapped(wxTopLevelWindow* window, GtkWidget* widget)
{
    if (g_object_get_data(G_OBJECT(widget), kPresentOnMap))
        return;
    g_object_set_data(G_OBJECT(widget), kPresentOnMap, widget);
    g_signal_connect(widget, "map-event", G_CALLBACK(OnMapped), window);
}

// Asks the window manager to raise `window` and give it the focus, now
// when it is shown, else as soon as it is.
void PresentWindow(wxTopLevelWindow* window)
{
    GtkWidget* widget = window ? window->GetHandle() : nullptr;
    if (!widget || !GTK_IS_WINDOW(widget))
        return;
    PresentWhenMapped(window, widget);
    if (gtk_widget_get_mapped(widget))
        Present(widget);
}

class ModalWindows : public wxModalDialogHook {
public:
    ModalWindows() { Register(); }

protected:
    int Enter(wxDialog* dialog) override
    {
        // A dialog that makes its window as it is shown (a message box
        // centres itself) is reached once its modal loop runs.
        if (!dialog->GetHandle()) {
            dialog->CallAfter([dialog] { PresentWindow(dialog); });
            return wxID_NONE;
        }
        if (dialog->GetParent())
            dialog->CentreOnParent();
        PresentWindow(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

} // namespace

void KeepModalWindowsOnTop()
{
    // Registered for the rest of the program: the toolkit keeps a pointer.
    static ModalWindows* hook = new ModalWindows;
    (void)hook;
}

} // namespace afx
