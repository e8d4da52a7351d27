// Tarnwick's chart classes linked without the library's windows: without
// them the charts' shell asks, tells and posts nothing and keeps the
// database read-only, and a chart is built, checked, refused by the save and
// read back from its file form all the same.
#include "charts/documents/core/chartsave.h"
#include "charts/documents/core/diagrammodel.h"
#include "charts/elements/core/awfelements.h"
#include "charts/elements/core/chartsymbols.h"
#include "charts/shell/core/chartprogress.h"
#include "charts/shell/core/chartshell.h"
#include "diagram/odref.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

CAWFState* addState(CTarnwickModel& model, CAWFDocumentType* docType, std::int16_t number, int x)
{
    auto* state = new CAWFState(docType, number);
    tarnwick::LoadChartSymbol(*state, tarnwick::IDR_SYMBOL_STATE);
    state->SetData(number, docType->GetNameDoc(), std::to_string(number) + ":", docType->GetNameDoc());
    state->MoveTo(x, 0);
    model.AppendComponent(state);
    return state;
}

CAWFLink* addLink(CTarnwickModel& model, CODComponent* from, CODComponent* to)
{
    const CODRef<CAWFLink> link = MakeODRef<CAWFLink>();
    link->SetupLink(from->GetPort(), to->GetPort());
    model.AppendComponent(link.get());
    return link.get();
}

int count(CODModel& model, const CRuntimeClass* kind)
{
    int n = 0;
    for (CODComponent* c : *model.GetComponents())
        n += c->IsKindOf(kind);
    return n;
}

TEST(ChartsCore, WithoutTheWindowsTheShellIsQuietAndReadOnly)
{
    tarnwick::IChartShell& shell = tarnwick::ChartShell();
    EXPECT_FALSE(shell.AskYesNo("?"));
    EXPECT_EQ(shell.AskYesNoCancel("?"), tarnwick::IDCANCEL);
    EXPECT_FALSE(shell.SendCommand(44546));
    EXPECT_TRUE(shell.IsReadOnly());
    EXPECT_FALSE(shell.Connection());
    shell.Message("никому", "", tarnwick::ChartIcon::Stop);
    shell.PostCommand(44546);
}

TEST(ChartsCore, AChartIsCheckedRefusedAndReadBackFromItsFileForm)
{
    CTarnwickModel model;
    CAWFDocumentType* own = model.GetDocType(70001, "Заказ");
    own->SetTypeDoc(70001);
    own->SetDocTypeOptions(3);
    CAWFState* s1 = addState(model, own, 1, 0);
    CAWFState* s2 = addState(model, own, 2, 200);
    CAWFState* lone = addState(model, own, 3, 400);
    CAWFLink* move = addLink(model, s1, s2);
    ASSERT_TRUE(move->IsDocumentMove());
    auto* action = new CAWFAction;
    tarnwick::LoadChartSymbol(*action, tarnwick::IDR_SYMBOL_ACTION);
    action->SetActionName(10, "Провести", 0, 1);
    model.AppendComponent(action);
    addLink(model, move, action);

    // The unconnected state fails the check; the question about it is
    // answered no where nobody can be asked.
    EXPECT_FALSE(tarnwick::CheckChart(model, true));
    EXPECT_EQ(lone->GetErrors(), std::vector<std::string>{"Состояние не связано с другими состояниями."});
    EXPECT_EQ(model.CountErrors(), 1);
    // Read-only: the save refuses before the check.
    EXPECT_EQ(tarnwick::SaveWorkflowChart(model), tarnwick::ChartSaveResult::Refused);

    const std::vector<std::uint8_t> bytes = tarnwick::StoreElement(model);
    CTarnwickModel back;
    tarnwick::LoadElement(back, bytes);
    EXPECT_EQ(count(back, RUNTIME_CLASS(CAWFState)), 3);
    EXPECT_EQ(count(back, RUNTIME_CLASS(CAWFLink)), 2);
    EXPECT_EQ(count(back, RUNTIME_CLASS(CAWFAction)), 1);
    ASSERT_EQ(back.DocTypes().size(), 1u);
    EXPECT_EQ(back.DocTypes()[0]->GetDocTypeOptions(), 3);
    CAWFLink* again = back.FindMove(70001, 1, 70001, 2);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetFromState()->GetDocTypeElement(), back.DocTypes()[0].get());
    EXPECT_FALSE(back.IsModified());
}

} // namespace
