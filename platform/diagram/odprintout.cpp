#include "diagram/odprintout.h"

#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/dcprint.h>

CODPrintout* CODPrintout::Create(CODViewport& viewport, const wxString& title,
                                 const wxPageSetupDialogData* pageSetup)
{
    if (!viewport.OnPreparePrinting(nullptr))
        return nullptr;
    return new CODPrintout(viewport, title, pageSetup);
}

CODPrintout::CODPrintout(CODViewport& viewport, const wxString& title, const wxPageSetupDialogData* pageSetup)
    : wxPrintout(title), m_viewport(viewport), m_pPageSetup(pageSetup)
{
}

void CODPrintout::GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo)
{
    *minPage = *maxPage = *pageFrom = *pageTo = 1;
}

bool CODPrintout::OnPrintPage(int page)
{
    wxDC* dc = GetDC();
    if (page != 1 || !dc)
        return false;
    const CRect area = m_viewport.GetVirtualBounds();
    // One more unit each way: the far edges are drawn too.
    const wxSize size(area.Width() + 1, area.Height() + 1);
    if (m_pPageSetup)
        FitThisSizeToPageMargins(size, *m_pPageSetup);
    else
        FitThisSizeToPage(size);
    // GTK's printer context loses track of its current colour between a
    // fill and a stroke, and draws lines and text in the last fill's colour;
    // a graphics context over it sets each colour itself, with the page's
    // scale and origin that it takes from it.
    if (auto* printer = dynamic_cast<wxPrinterDC*>(dc)) {
        wxGCDC page(*printer);
        m_viewport.OnPrint(page, nullptr);
    } else {
        m_viewport.OnPrint(*dc, nullptr);
    }
    return true;
}

void CODPrintout::OnEndPrinting()
{
    if (wxDC* dc = GetDC()) {
        m_viewport.OnEndPrinting(*dc, nullptr);
    } else {
        wxMemoryDC none;
        m_viewport.OnEndPrinting(none, nullptr);
    }
    wxPrintout::OnEndPrinting();
}
