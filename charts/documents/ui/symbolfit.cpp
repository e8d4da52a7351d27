#include "charts/documents/core/diagrammodel.h"

#include "diagram/odcontroller.h"

#include <wx/docview.h>

#include <algorithm>
#include <cmath>

void CTarnwickModel::FitSymbolsToText(CODController* controller, wxDocument* document,
                                      const std::function<void(CODComponent*)>& prepareNew)
{
    SetModified(false);
    if (document)
        document->Modify(false);
    for (CODComponent* c : m_NewComponents) {
        if (!c)
            continue;
        if (controller)
            controller->RegisterComponent(c);
        if (prepareNew)
            prepareNew(c);
        if (auto* state = dynamic_cast<CAWFState*>(c))
            state->UpdateDocTypeNames();
    }
    m_NewComponents.RemoveAll();

    CODComponentSet* components = GetComponents();
    for (int i = 0; i < components->GetSize(); ++i) {
        CODComponent* c = components->GetAt(i);
        if (!c)
            continue;
        if (auto* link = dynamic_cast<CAWFLink*>(c))
            link->Relayout();
        if (controller)
            controller->RegisterComponent(c);
        if (auto* edit = dynamic_cast<CODEditProperty*>(c->GetProperty(OD_PROP_EDIT))) {
            CODEditProperty flags = *edit;
            flags.m_bValue = true;
            flags.m_bSecond = true;
            c->SetProperty(flags);
        }
        FitSymbolToText(c);
    }
    // A loop is laid from its state as the state now stands, whatever
    // shape its stored drawing had.
    for (int i = 0; i < components->GetSize(); ++i)
        if (auto* loop = dynamic_cast<CAWFCircleLink*>(components->GetAt(i)))
            loop->Route();
    UpdateAllComponents();
}

namespace {

// A symbol drawn as an ellipse (an action) holds its one label inside the
// ellipse: the ellipse grows to take the label's rectangle inside it (a
// rectangle fits an ellipse that is sqrt(2) times as wide and as high), and
// the label sits in its middle. True when the symbol is one.
bool fitEllipseToText(CODComponent& symbol)
{
    CODEllipseComponent* ellipse = nullptr;
    CODTextComponent* text = nullptr;
    for (int i = 0; i < symbol.GetChildCount(); ++i) {
        CODComponent* child = symbol.GetChild(i);
        if (auto* e = dynamic_cast<CODEllipseComponent*>(child))
            ellipse = e;
        else if (auto* t = dynamic_cast<CODTextComponent*>(child); t && !text)
            text = t;
    }
    if (!ellipse || !text)
        return false;
    constexpr double kInscribed = 1.42;
    constexpr std::int32_t kPadX = 8, kPadY = 4;
    // What the label needs whatever the symbol's scale, so that fitting a
    // fitted ellipse again finds it large enough and changes nothing.
    const CSize label = text->MeasureText();
    const CSize now = symbol.GetSize();
    const CSize size(std::max(now.cx, static_cast<std::int32_t>(std::ceil(label.cx * kInscribed)) + kPadX),
                     std::max(now.cy, static_cast<std::int32_t>(std::ceil(label.cy * kInscribed)) + kPadY));
    if (size != now) {
        symbol.SetSize(size);
        symbol.OnSymbolChanged();
    }
    // Measured again in the symbol's own space, which the new size scaled.
    text->SizeToText(8);
    const CSize own = text->GetTextRect().Size();
    const CPoint middle = ellipse->GetBounds().CenterPoint();
    text->SetTextRect(CRect(middle.x - own.cx / 2, middle.y - own.cy / 2, middle.x - own.cx / 2 + own.cx,
                            middle.y - own.cy / 2 + own.cy));
    return true;
}

} // namespace

void CTarnwickModel::FitSymbolToText(CODComponent* component)
{
    if (component->IsLink() || fitEllipseToText(*component))
        return;
    CSize size = component->GetSize();
    CRect polygon;
    bool havePolygon = false;
    int texts = 0, grown = 0;
    std::int32_t lastHeightGrowth = 0;
    for (int i = 0; i < component->GetChildCount(); ++i) {
        CODComponent* child = component->GetChild(i);
        if (!child)
            continue;
        if (child->IsKindOf(RUNTIME_CLASS(CODPolygonComponent))) {
            polygon = child->GetBounds();
            havePolygon = true;
        }
        auto* text = dynamic_cast<CODTextComponent*>(child);
        // A comment stands beside the symbol: it is no label to fit.
        if (!text || CODComponent::IsComment(text))
            continue;
        // Sizes as the chart sees them: a symbol that took another size
        // before scales its texts' rectangles, not their fonts.
        CRect rect = text->GetTextRect();
        const CSize before = text->GetModelBounds().Size();
        if (havePolygon) {
            rect.top = std::max(rect.top, polygon.top);
            rect.bottom = std::min(rect.bottom, polygon.bottom);
        }
        text->SizeToText(8);
        const CSize after = text->GetModelBounds().Size();
        text->SetTextRect(rect);
        lastHeightGrowth = after.cy - before.cy;
        if (after.cx > before.cx || after.cy > before.cy) {
            size.cx += after.cx - before.cx;
            size.cy += after.cy - before.cy;
            ++grown;
        }
        ++texts;
    }
    if (texts >= 2 && grown == 1)
        size.cy += lastHeightGrowth;
    if (size != component->GetSize()) {
        component->SetSize(size);
        // A state of another size lays its loop again.
        component->OnSymbolChanged();
    }
}
