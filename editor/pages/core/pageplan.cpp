/*
 * PlanPages chooses the property pages a selection gets and the page that opens first. A state
 * gets document, state and access pages; a document move gets move, actions and script pages; an
 * action gets an action page. Any of these with errors adds a message page. Null entries and other
 * elements add nothing.
 */
#include "editor/pages/core/pageplan.h"

#include "charts/elements/core/awfelements.h"

namespace tarnwick {

PagePlan PlanPages(const CODComponentSet& selection, int initialPage)
{
    PagePlan plan;
    plan.initialPage = initialPage;
    auto add = [&plan](PageKind kind, CODComponent* element) { plan.pages.push_back({kind, element}); };
    for (CODComponent* c : selection) {
        if (!c)
            continue;
        if (c->IsKindOf(RUNTIME_CLASS(CAWFState))) {
            auto* state = static_cast<CAWFState*>(c);
            add(PageKind::Document, state);
            add(PageKind::State, state);
            add(PageKind::Access, state);
            if (state->HasErrors()) {
                add(PageKind::Message, state);
                // Each element overwrites initialPage, so with several elements the last one
                // decides. A state opens at 2 with errors and at 1 without, counting its document
                // page as 0.
                plan.initialPage = 2;
            } else {
                plan.initialPage = 1;
            }
        } else if (c->IsKindOf(RUNTIME_CLASS(CAWFLink))) {
            auto* link = static_cast<CAWFLink*>(c);
            if (link->IsDocumentMove()) {
                add(PageKind::Move, link);
                add(PageKind::Actions, link);
                add(PageKind::Script, link);
            }
            // Errors add a message page even for a link that is not a document move and has no
            // other page.
            if (link->HasErrors()) {
                add(PageKind::Message, link);
                plan.initialPage = 1;
            }
        } else if (c->IsKindOf(RUNTIME_CLASS(CAWFAction))) {
            auto* action = static_cast<CAWFAction*>(c);
            add(PageKind::Action, action);
            if (action->HasErrors()) {
                add(PageKind::Message, action);
                plan.initialPage = 1;
            }
        }
    }
    return plan;
}

} // namespace tarnwick
