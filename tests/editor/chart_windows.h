// What the chart window tests share: the chart they open, and the property
// sheet as the pointer reaches it.
#pragma once

#include "editor/pages/ui/diagrampropsheet.h"

#include "charts/documents/ui/basediagramdoc.h"
#include "charts/views/tarnwickview.h"

#include "afx/ui/wxcmdid.h"
#include "tests/editor/screen_reader.h"
#include "tests/editor/tarnwickenv.h"

#include <wx/checkbox.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

namespace kelm::test {

// A shipping note's chart: state 1 moves to state 3, state 3 loops back to
// itself, state 2 stands alone (shown on demand), state 4 is free in the
// catalogue. No stored drawings: the chart lays itself out on opening.
inline const char* const kShippingChart[] = {
    "INSERT INTO ProdGroupOperate(Grp, NameGrp, FullNameGrp) VALUES (3, 'Продажи', 'Продажи покупателям')",
    "INSERT INTO MainGroupOperate(Grp) VALUES (3)",
    "INSERT INTO MainTypeOperate(Grp, Type, NameOperate) VALUES (3, 4, 'Отгрузка')",
    "INSERT INTO ProdDocType(TypeDoc, Type, Grp, NameDoc) VALUES (70101, 4, 3, 'Расходная накладная')",
    "INSERT INTO ProdDocState(Grp, State, NameState) VALUES (3, 1, 'Черновик')",
    "INSERT INTO ProdDocState(Grp, State, NameState) VALUES (3, 2, 'Проведена')",
    "INSERT INTO ProdDocState(Grp, State, NameState) VALUES (3, 3, 'На проверке')",
    "INSERT INTO ProdDocState(Grp, State, NameState) VALUES (3, 4, 'Архив')",
    "INSERT INTO MainDocType(Grp, Type, TypeDoc, defState, DocTypeOptions) VALUES (3, 4, 70101, 1, 0)",
    "INSERT INTO MainDocState(Grp, Type, TypeDoc, State) VALUES (3, 4, 70101, 1)",
    "INSERT INTO MainDocState(Grp, Type, TypeDoc, State) VALUES (3, 4, 70101, 2)",
    "INSERT INTO MainDocState(Grp, Type, TypeDoc, State) VALUES (3, 4, 70101, 3)",
    "INSERT INTO MainDocMove(Grp, Type, TypeDoc, State, NewGrp, NewState) VALUES (3, 4, 70101, 1, 3, 3)",
    "INSERT INTO MainDocMove(Grp, Type, TypeDoc, State, NewGrp, NewState) VALUES (3, 4, 70101, 3, 3, 3)",
};

// The program's window over the shipping note's chart. The edits are the
// test's: the charts close without asking.
class ShippingChartWindowTest : public ProgramWindowTest {
protected:
    explicit ShippingChartWindowTest(std::string hint) : ProgramWindowTest(Engine::SQLite, std::move(hint)) {}

    void Fill() override
    {
        for (const char* sql : kShippingChart)
            db->Exec(sql);
    }
    void TearDown() override
    {
        for (wxDocument* d : app().GetDocManager()->GetDocumentsVector())
            if (auto* chart = dynamic_cast<CBaseDiagramDoc*>(d)) {
                chart->GetModel()->SetModified(false);
                chart->Modify(false);
            }
        ProgramWindowTest::TearDown();
    }
};

// The same window with the shipping note's chart opened from the process
// tree, as a double-click on its item opens it.
class ShippingChartOpenedTest : public ShippingChartWindowTest {
protected:
    using ShippingChartWindowTest::ShippingChartWindowTest;

    // The chart as opened: unchanged.
    void OpenShippingChart()
    {
        tarnwick::CBaseTreeCtrl* tree = frame()->GetTree();
        orderItem = FindTreeItem(*tree, {"KelmTest [DSN]", "Продажи покупателям", "Отгрузка", "Расходная накладная"});
        ASSERT_NE(orderItem, 0u);
        wxTreeEvent event(wxEVT_TREE_ITEM_ACTIVATED, tree, tarnwick::CBaseTreeCtrl::ToId(orderItem));
        tree->GetEventHandler()->ProcessEvent(event);
        Pause();
        for (wxDocument* d : app().GetDocManager()->GetDocumentsVector())
            if (auto* chart = dynamic_cast<CTarnwickDoc*>(d)) {
                doc = chart;
                view = dynamic_cast<CTarnwickView*>(doc->GetFirstView());
                model = doc->GetModel();
            }
        ASSERT_NE(view, nullptr);
        model->SetModified(false);
    }
    CODViewport& viewport() const { return view->GetChartViewport(); }
    wxWindow* canvas() const { return view->GetCanvas(); }
    CAWFState* State(int number) const { return model->FindState(70101, static_cast<std::int16_t>(number)); }
    wxPoint Centre(CODComponent* c) const { return WindowPoint(viewport(), c->GetBounds().CenterPoint()); }
    // A point of the canvas where no element lies.
    wxPoint Empty() const
    {
        const wxPoint at(canvas()->GetClientSize().x - 40, canvas()->GetClientSize().y - 40);
        EXPECT_EQ(model->ComponentAt(viewport().DevToLog(CPoint(at.x, at.y))), nullptr);
        return at;
    }
    // A command of the menu, as the main window hands it on.
    void Send(int id)
    {
        wxCommandEvent event(wxEVT_MENU, ToWxId(id));
        event.SetEventObject(frame());
        frame()->GetEventHandler()->ProcessEvent(event);
        Pause();
    }

    tarnwick::TreeItem orderItem = 0;
    CTarnwickDoc* doc = nullptr;
    CTarnwickView* view = nullptr;
    CTarnwickModel* model = nullptr;
};

// The sheet the program shows now (the innermost), or null.
inline tarnwick::CDiagramPropSheet* OpenSheet()
{
    tarnwick::CDiagramPropSheet* shown = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* sheet = dynamic_cast<tarnwick::CDiagramPropSheet*>(w); sheet && sheet->IsModal())
            shown = sheet;
    return shown;
}

// A pointer click in the middle of a window, or on the left end of a check box.
inline void PointerClick(wxWindow& window)
{
    const wxRect rect = window.GetScreenRect();
    const int x = dynamic_cast<wxCheckBox*>(&window) ? rect.x + 8 : rect.x + rect.width / 2;
    wxUIActionSimulator input;
    input.MouseMove(x, rect.y + rect.height / 2);
    SettleWindows();
    input.MouseClick();
    for (int i = 0; i < 5; ++i) {
        wxMilliSleep(30);
        SettleWindows();
    }
}

} // namespace kelm::test
