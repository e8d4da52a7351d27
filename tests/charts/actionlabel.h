// An action's label and its ellipse, as the chart tests look at them.
#pragma once

#include "diagram/odcomponent.h"

#include <string>

namespace kelm::test {

// The text that names the action.
inline CODTextComponent* ActionLabel(CODComponent& action)
{
    for (int i = 0; i < action.GetChildCount(); ++i)
        if (auto* text = dynamic_cast<CODTextComponent*>(action.GetChild(i)))
            return text;
    return nullptr;
}

// Whether (x, y) lies within the ellipse that fills the rectangle, grown
// by `slack` units each way (shrunk when it is negative).
inline bool InEllipse(double left, double top, double right, double bottom, double x, double y, double slack = 0)
{
    const double a = (right - left) / 2 + slack, b = (bottom - top) / 2 + slack;
    const double dx = (x - (left + right) / 2) / a, dy = (y - (top + bottom) / 2) / b;
    return dx * dx + dy * dy <= 1.0;
}

// The corners of the label's rectangle that lie outside the action's
// ellipse, in the chart's coordinates; empty when the label is inside.
inline std::string LabelCornersOutside(CODComponent& action)
{
    CODTextComponent* label = ActionLabel(action);
    if (!label)
        return "no label";
    const CRect e = action.GetBounds(), text = label->GetModelBounds();
    std::string outside;
    for (const CPoint& p :
         {text.TopLeft(), CPoint(text.right, text.top), text.BottomRight(), CPoint(text.left, text.bottom)})
        if (!InEllipse(e.left, e.top, e.right, e.bottom, p.x, p.y))
            outside += " (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
    if (!outside.empty())
        outside = "the label's corners" + outside + " lie outside the ellipse (" + std::to_string(e.left) + ", " +
                  std::to_string(e.top) + ", " + std::to_string(e.right) + ", " + std::to_string(e.bottom) + ")";
    return outside;
}

} // namespace kelm::test
