// The property sheet of chart elements as the user sees it: opened on a
// chart window of the program in this process, filled from the test
// database, clicked through in code, with screenshots.
#include "editor/dialogs/ui/chartdialogwindows.h"
#include "editor/pages/ui/diagrampropsheet.h"
#include "editor/frames/ui/editormainframe.h"
#include "editor/program/tarnwickapp.h"


#include "charts/documents/ui/basediagramdoc.h"
#include "charts/shell/ui/chartmessagebox.h"
#include "charts/views/controllershared.h"
#include "charts/views/tarnwickview.h"
#include "diagram/odcontroller.h"

#include "tests/editor/chart_windows.h"
#include "tests/editor/fixture.h"
#include "tests/common/kelmdb.h"
#include "tests/editor/recorder.h"
#include "tests/editor/tarnwickenv.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/init.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace tarnwick;
using kelm::test::OpenSheet;
using kelm::test::PointerClick;

namespace {

// These tests drive the chart property sheet of the program running in this process, on a chart
// opened from the SQLite test database. The fixture opens chart 70001 "Заказ" and keeps its
// document, model and view. Each test picks elements by state number or by type and opens their
// sheet, either through Run or through a double-click on the chart. A step queued with CallAfter
// runs inside the sheet's modal loop. It clicks controls by sending toolkit events and ends the
// sheet with OK, Cancel or Apply. Afterwards the test checks the element values and the model's
// modified flag.
CTarnwickApp* g_app = nullptr;

// Registered during static initialization, so gtest sets this environment up before any test runs;
// g_app is passed to it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new kelm::test::TarnwickEnvironment(g_app));

void settle() { kelm::test::SettleWindows(); }

// Sends the button event straight to the dialog's own handler, with the dialog as the event
// object, so its OK or Cancel handling runs without any button window being looked up.
void Press(wxWindow& dialog, int id)
{
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(&dialog);
    dialog.GetEventHandler()->ProcessEvent(click);
}

// A click on a button of a page.
void ClickButton(CModelPage& page, int id)
{
    // The event carries the button's own id and goes to the button's handler, so it travels upward
    // from the button as a real click would.
    wxWindow* button = page.ControlWindow(id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

// A click on a check box of a page, as the toolkit reports it.
void Click(CModelPage& page, int id)
{
    auto* box = dynamic_cast<wxCheckBox*>(page.ControlWindow(id));
    ASSERT_NE(box, nullptr) << id;
    // The box is flipped before the event is sent, and SetInt carries the new value, so the page's
    // handler sees the state the toolkit would report after a real click.
    box->SetValue(!box->GetValue());
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(box->GetValue());
    box->GetEventHandler()->ProcessEvent(event);
}

CModelPage& Page(CDiagramPropSheet& sheet, int i)
{
    return *dynamic_cast<CModelPage*>(sheet.GetPage(i));
}

// The sheet of a chart opened without the process tree; every message box
// is answered with its first button.
class PropertySheet : public kelm::test::ProgramWindowTest {
protected:
    // SQLite engine, database name "sheet", a fixed window size, and no process tree.
    PropertySheet() : ProgramWindowTest(kelm::test::Engine::SQLite, "sheet", wxSize(1100, 760), /*tree=*/false) {}

    void Install() override
    {
        // Routes property requests through the member dialogs; the message box answer returns 1
        // whatever the text, icon or buttons.
        SetChartDialogs(&dialogs);
        SetMessageBoxAnswer([](const std::string&, ChartIcon, MessageButtons) { return 1; });
    }
    // Clears the pointer to the member dialogs, which the fixture owns, before the fixture is
    // destroyed.
    void Uninstall() override { SetChartDialogs(nullptr); }

    void SetUp() override
    {
        ProgramWindowTest::SetUp();
        // When the base did not start the program, SetUp returns without opening the chart.
        if (!Started())
            return;
        // Settling after the open lets the document come into being; the loop keeps the last
        // CBaseDiagramDoc the manager lists.
        app().OpenDiagram(70001, "Заказ");
        settle();
        for (wxObject* object : app().GetDocManager()->GetDocuments())
            if (auto* doc = dynamic_cast<CBaseDiagramDoc*>(object))
                chart = doc;
        ASSERT_NE(chart, nullptr);
        model = dynamic_cast<CTarnwickModel*>(chart->GetModel());
        view = dynamic_cast<CTarnwickView*>(chart->GetFirstView());
        ASSERT_NE(view, nullptr);
        // Clears the flag, so every IsModified check in a test reflects only what that test
        // changed after this point.
        model->SetModified(false);
    }

    // A linear search that returns the first CAWFState whose state number matches, or nullptr when
    // none does.
    CAWFState* State(int number)
    {
        for (CODComponent* c : *model->GetComponents())
            if (auto* s = dynamic_cast<CAWFState*>(c); s && s->GetState() == number)
                return s;
        return nullptr;
    }

    // Opens the sheet of these elements; while it is shown, runs the step.
    int Run(std::initializer_list<CODComponent*> selected, std::function<void(CDiagramPropSheet&)> step)
    {
        CODComponentSet selection;
        for (CODComponent* c : selected)
            selection.Add(c);
        bool ran = false;
        // Queued before RunPropertiesStep starts its modal loop, so the step runs inside that loop
        // once the sheet is open. If OpenSheet gives null, the ASSERT leaves only the lambda and
        // ran stays false, which the EXPECT below reports.
        wxTheApp->CallAfter([&] {
            CDiagramPropSheet* sheet = OpenSheet();
            ASSERT_NE(sheet, nullptr);
            ran = true;
            step(*sheet);
        });
        // As the chart's properties command runs it: what the pages change is one step.
        const int result = RunPropertiesStep(model, selection, *view->GetViewport(), ODLoadString(OD_IDS_PROPERTIES));
        // Lets the events left over after the sheet closes run before the caller checks the model.
        settle();
        EXPECT_TRUE(ran);
        return result;
    }

    void Screenshot(const char* name)
    {
        // Files go to KELM_TEST_OUTPUT/property_sheet_test under the given name.
        kelm::test::SaveScreenshot(std::filesystem::path(KELM_TEST_OUTPUT) / "property_sheet_test", name);
    }

    // A double-click on the state's box, as the chart's controller gets it.
    void DoubleClick(CAWFState* state)
    {
        CODController* controller = view->GetViewport()->GetController();
        ASSERT_NE(controller, nullptr);
        CRect bounds;
        state->GetBounds(bounds);
        // Aims at the horizontal centre, 4 units below the top edge. For example, bounds with left
        // 100, right 300 and top 50 give (200, 54).
        const CPoint at(bounds.CenterPoint().x, bounds.top + 4);
        // Down, up, then double-click: the order in which a real double-click reaches the
        // controller.
        controller->OnLButtonDown(OD_MK_LBUTTON, at);
        controller->OnLButtonUp(0, at);
        controller->OnLButtonDblClk(OD_MK_LBUTTON, at);
    }

    // Collects the prompts shown during a test; the tests read them through shown and Texts().
    kelm::test::RecordingPrompt prompt;
    CWxChartDialogs dialogs;
    CBaseDiagramDoc* chart = nullptr;
    CTarnwickModel* model = nullptr;
    CTarnwickView* view = nullptr;
};

TEST_F(PropertySheet, AStateOpensOnItsStatePageAndOnlyThePagesShownApply)
{
    // State 2 should open on its state page, index 1 of three pages, and only that page is built
    // before it is shown.
    CAWFState* state = State(2);
    ASSERT_NE(state, nullptr);
    const std::int32_t dataAction = state->GetDataAction();
    // Set before the sheet opens; after OK it must still be 5, so nothing the sheet applies
    // overwrites it.
    state->SetDataActionI(5);
    const int result = Run({state}, [&](CDiagramPropSheet& sheet) {
        ASSERT_EQ(sheet.GetPageCount(), 3);
        EXPECT_EQ(sheet.Pages.GetSize(), 3);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_FALSE(sheet.GetPage(0)->IsInitialized());
        EXPECT_TRUE(sheet.GetPage(1)->IsInitialized());
        EXPECT_FALSE(sheet.GetPage(2)->IsInitialized());
        EXPECT_EQ(sheet.GetPage(1)->GetCaption(), "Состояние");
        Click(Page(sheet, 1), CDocStatePPModel::IDC_WHOLE_SUM);
        EXPECT_TRUE(sheet.GetPage(1)->IsModified());
        // Showing page 0 for the screenshot only; the change on page 1 is still applied by OK.
        sheet.SetActivePage(0);
        Screenshot("state-document.png");
        Press(sheet, wxID_OK);
    });
    EXPECT_EQ(result, IDOK);
    // The toggled whole-sum box is written to the state as 1.
    EXPECT_EQ(state->GetIsHoleProcess(), 1);
    // The access page was never shown: its bits are untouched.
    EXPECT_EQ(state->GetDataAction(), dataAction);
    EXPECT_EQ(state->GetDataActionI(), 5);
    EXPECT_TRUE(model->IsModified());
}

TEST_F(PropertySheet, DoubleClickingAStateOnTheChartOpensItsSheet)
{
    CAWFState* state = State(3);
    ASSERT_NE(state, nullptr);
    // Starts from 0, so the IDC_TAKE_PREV click below must turn it into 1.
    state->SetIsTakePrevState(0);
    bool shown = false;
    DoubleClick(state);
    // Queued after the double-click; it runs inside the modal loop of the sheet that the posted
    // properties command opens, and settle lets both run.
    wxTheApp->CallAfter([&] {
        CDiagramPropSheet* sheet = OpenSheet();
        ASSERT_NE(sheet, nullptr);
        shown = true;
        EXPECT_EQ(sheet->GetTitle().utf8_string(), "Свойства");
        ASSERT_EQ(sheet->GetComponentCount(), 1);
        EXPECT_EQ(sheet->GetComponent(0), state);
        EXPECT_TRUE(sheet->IsComponentKindOf(0, RUNTIME_CLASS(CAWFState)));
        EXPECT_FALSE(sheet->IsComponentKindOf(0, RUNTIME_CLASS(CAWFLink)));
        // An index past the one selected component gives false rather than failing.
        EXPECT_FALSE(sheet->IsComponentKindOf(1, RUNTIME_CLASS(CAWFState)));
        EXPECT_EQ(sheet->GetActiveIndex(), 1);
        Click(Page(*sheet, 1), CDocStatePPModel::IDC_TAKE_PREV);
        Press(*sheet, wxID_OK);
    });
    settle();
    EXPECT_TRUE(shown);
    EXPECT_EQ(state->GetIsTakePrevState(), 1);
    EXPECT_TRUE(model->IsModified());
}

TEST_F(PropertySheet, ApplyWritesTheElementWithoutClosingAndACancelAfterItKeepsTheChange)
{
    CAWFState* state = State(3);
    ASSERT_NE(state, nullptr);
    state->SetIsTakePrevState(0);
    std::vector<std::string> asked;
    // Boxes with only an OK button are answered with 1; any other box is cancelled, so the save
    // question on Close below returns IDCANCEL.
    SetMessageBoxAnswer([&asked](const std::string& text, ChartIcon, MessageButtons buttons) {
        asked.push_back(text);
        return buttons == MessageButtons::Ok ? 1 : static_cast<int>(IDCANCEL);
    });
    bool shown = false;
    // The double-click posts the properties command; the sheet is up once it has run.
    DoubleClick(state);
    auto steps = [&](CDiagramPropSheet* sheet) {
        wxWindow* apply = sheet->FindWindow(wxID_APPLY);
        ASSERT_NE(apply, nullptr);
        EXPECT_EQ(apply->GetLabel().utf8_string(), "Применить");
        // Apply stays disabled until a page reports a change.
        EXPECT_FALSE(apply->IsEnabled());
        ASSERT_EQ(sheet->GetActiveIndex(), 1);
        wxWindow* takePrevious = Page(*sheet, 1).ControlWindow(CDocStatePPModel::IDC_TAKE_PREV);
        ASSERT_NE(takePrevious, nullptr);
        PointerClick(*takePrevious);
        EXPECT_TRUE(apply->IsEnabled());
        // The click alone does not write the element; only Apply or OK does.
        EXPECT_EQ(state->GetIsTakePrevState(), 0);
        Screenshot("apply-enabled.png");
        // Apply writes the element and leaves the sheet open, Apply greyed.
        PointerClick(*apply);
        EXPECT_EQ(state->GetIsTakePrevState(), 1);
        EXPECT_TRUE(sheet->IsModal());
        EXPECT_FALSE(apply->IsEnabled());
        Screenshot("apply-applied.png");
        wxWindow* cancel = sheet->FindWindow(wxID_CANCEL);
        ASSERT_NE(cancel, nullptr);
        PointerClick(*cancel);
    };
    wxTheApp->CallAfter([&] {
        CDiagramPropSheet* sheet = OpenSheet();
        ASSERT_NE(sheet, nullptr);
        shown = true;
        steps(sheet);
        // A step that failed leaves the sheet open: end it, so the test ends.
        if (OpenSheet() == sheet)
            sheet->EndModal(wxID_CANCEL);
    });
    settle();
    ASSERT_TRUE(shown);
    // The sheet is closed: neither the Cancel click nor the fallback EndModal left it open.
    EXPECT_EQ(OpenSheet(), nullptr);
    // Cancel after Apply keeps what Apply wrote, and the chart is changed, as after OK.
    EXPECT_EQ(state->GetIsTakePrevState(), 1);
    EXPECT_TRUE(model->IsModified());
    EXPECT_TRUE(chart->IsModified());
    // So closing the chart asks to save it (Cancel keeps the window).
    EXPECT_FALSE(chart->Close());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Сохранить диаграмму 'Заказ' в БД ?");
    // Leaves the chart unmodified when the test ends, after Close was refused.
    model->SetModified(false);
}

TEST_F(PropertySheet, CancelChangesNothingAndATaxRefusalWarns)
{
    CAWFState* state = State(1);
    ASSERT_NE(state, nullptr);
    // The options checked after Cancel belong to the state's document-type element, not to the
    // state.
    CAWFDocumentType* docType = state->GetDocTypeElement();
    ASSERT_NE(docType, nullptr);
    const std::int32_t options = docType->GetDocTypeOptions();
    const int result = Run({state}, [&](CDiagramPropSheet& sheet) {
        sheet.SetActivePage(0);
        CModelPage& doc = Page(sheet, 0);
        Click(doc, CDocStatePPDocumentModel::IDC_TAX_IN_PRICE);
        // The box ends unchecked and one prompt has been shown.
        EXPECT_FALSE(dynamic_cast<wxCheckBox*>(doc.ControlWindow(CDocStatePPDocumentModel::IDC_TAX_IN_PRICE))->GetValue());
        EXPECT_EQ(prompt.shown.size(), 1u);
        Click(doc, CDocStatePPDocumentModel::IDC_ZERO_SUM);
        Press(sheet, wxID_CANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(docType->GetDocTypeOptions(), options);
    EXPECT_FALSE(model->IsModified());
}

TEST_F(PropertySheet, AnActionPageRefusesAnOrderAboveAByteAndKeepsTheSheetOpen)
{
    CAWFAction* action = nullptr;
    // Keeps the last CAWFAction in the component list.
    for (CODComponent* c : *model->GetComponents())
        if (auto* a = dynamic_cast<CAWFAction*>(c))
            action = a;
    ASSERT_NE(action, nullptr);
    const int result = Run({action}, [&](CDiagramPropSheet& sheet) {
        ASSERT_EQ(sheet.GetPageCount(), 1);
        CModelPage& page = Page(sheet, 0);
        auto* order = dynamic_cast<wxTextCtrl*>(page.ControlWindow(CDocActionPPModel::IDC_ORDER));
        ASSERT_NE(order, nullptr);
        // ChangeValue sends no text event, so only the validation done on OK sees the value.
        order->ChangeValue("256");
        Press(sheet, wxID_OK);
        // A value above 255 makes OK show the range message and keeps the sheet modal; the second
        // OK with 12 closes it.
        EXPECT_TRUE(sheet.IsModal());
        EXPECT_EQ(prompt.Texts(), std::vector<std::string>{RangeMessage(0, 255)});
        order->ChangeValue("12");
        Press(sheet, wxID_OK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(action->GetOrder(), 12);
    EXPECT_TRUE(model->IsModified());
}

TEST_F(PropertySheet, AMoveShowsItsPagesAndAnActionChangedInTheNestedSheetStaysChanged)
{
    CAWFLink* move = nullptr;
    // Keeps the last document move that goes from state 1 to state 2; it must have two actions.
    for (CODComponent* c : *model->GetComponents())
        if (auto* l = dynamic_cast<CAWFLink*>(c); l && l->IsDocumentMove() && l->GetFromState() == State(1) &&
                                                  l->GetToState() == State(2))
            move = l;
    ASSERT_NE(move, nullptr);
    CODComponentSet actions;
    move->GetActions(actions);
    ASSERT_EQ(actions.GetSize(), 2);
    const std::int32_t options = move->GetMoveOptions();
    const int result = Run({move}, [&](CDiagramPropSheet& sheet) {
        ASSERT_EQ(sheet.GetPageCount(), 3);
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_EQ(sheet.GetPage(0)->GetCaption(), "Переход");
        // Changed only on the move page; Cancel must drop it, as the check after the run shows.
        Click(Page(sheet, 0), CDocLinkPPModel::IDC_HIDE_RESULT);
        Screenshot("move.png");
        ASSERT_TRUE(sheet.SetActivePage(1));
        CModelPage& page = Page(sheet, 1);
        auto* list = dynamic_cast<wxListBox*>(page.ControlWindow(CDocLinkPPActionModel::IDC_ACTIONS));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetCount(), 2u);
        // Queued before the Properties button is clicked, because that click opens the nested
        // sheet modally and returns only after it closes; this step runs in the nested loop.
        wxTheApp->CallAfter([&] {
            CDiagramPropSheet* nested = OpenSheet();
            // While the nested sheet is up, OpenSheet returns it and not the outer sheet.
            ASSERT_NE(nested, &sheet);
            ASSERT_EQ(nested->GetPageCount(), 1);
            auto* order = dynamic_cast<wxTextCtrl*>(Page(*nested, 0).ControlWindow(CDocActionPPModel::IDC_ORDER));
            ASSERT_NE(order, nullptr);
            order->ChangeValue("77");
            Press(*nested, wxID_OK);
        });
        ClickButton(page, CDocLinkPPActionModel::IDC_PROPERTIES);
        Press(sheet, wxID_CANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    // The move page's change went with the cancel; the action's stays, and the
    // chart is changed by one step that takes it back.
    EXPECT_EQ(move->GetMoveOptions(), options);
    int changed = 0;
    // Counts the actions whose order is 77; the comparison adds 1 or 0.
    for (CODComponent* c : actions)
        changed += static_cast<CAWFAction*>(c)->GetOrder() == 77;
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(model->IsModified());
    // A single undo takes the nested sheet's change back and clears the modified flag.
    ASSERT_TRUE(model->Undo());
    changed = 0;
    for (CODComponent* c : actions)
        changed += static_cast<CAWFAction*>(c)->GetOrder() == 77;
    EXPECT_EQ(changed, 0);
    EXPECT_FALSE(model->IsModified());
}

TEST_F(PropertySheet, AMoveWithoutBothEndsSaysSoAndEndsBeforeTheSheetShows)
{
    // A move link appended to the model with neither end set.
    auto* loose = new CAWFLink;
    model->AppendComponent(loose);
    loose->SetKind(CAWFLink::kindMove);
    loose->SetIsConcurrent(0);
    CODComponentSet selection;
    selection.Add(loose);
    // Called directly rather than through Run, since no sheet should open and no step is queued.
    EXPECT_EQ(ChartDialogs().RunProperties(selection, *view->GetViewport(), ODLoadString(OD_IDS_PROPERTIES)), IDCANCEL);
    EXPECT_EQ(prompt.Texts(), std::vector<std::string>{CDocLinkPPModel::kNoEnds});
    EXPECT_EQ(OpenSheet(), nullptr);
    EXPECT_FALSE(model->IsModified());
}

TEST_F(PropertySheet, ALinkThatIsNoMoveOpensNoSheet)
{
    CAWFLink* link = nullptr;
    // Keeps the last link that is not a document move.
    for (CODComponent* c : *model->GetComponents())
        if (auto* l = dynamic_cast<CAWFLink*>(c); l && !l->IsDocumentMove())
            link = l;
    ASSERT_NE(link, nullptr);
    CODComponentSet selection;
    selection.Add(link);
    EXPECT_EQ(ChartDialogs().RunProperties(selection, *view->GetViewport(), ODLoadString(OD_IDS_PROPERTIES)), IDCANCEL);
    EXPECT_EQ(OpenSheet(), nullptr);
}

TEST_F(PropertySheet, TheActionChoiceGivesTheChosenRow)
{
    // Queued before SelectAction starts its modal loop; it finds the dialog as the modal
    // CActionSelectDlg among the top-level windows.
    wxTheApp->CallAfter([&] {
        CActionSelectDlg* dialog = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<CActionSelectDlg*>(w); d && d->IsModal())
                dialog = d;
        ASSERT_NE(dialog, nullptr);
        auto* list = dynamic_cast<wxListBox*>(dialog->FindWindow("IDC_1035"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetCount(), 3u);
        EXPECT_TRUE(dialog->FindWindow(wxID_OK)->IsEnabled());
        // SetSelection sends no event, so the selection event is sent by hand for the dialog to
        // take row 2.
        list->SetSelection(2);
        wxCommandEvent changed(wxEVT_LISTBOX, list->GetId());
        changed.SetEventObject(list);
        changed.SetInt(2);
        list->GetEventHandler()->ProcessEvent(changed);
        // ChangeValue sends no text event; the order is read from the control when OK is pressed.
        dynamic_cast<wxTextCtrl*>(dialog->FindWindow("IDC_1049"))->ChangeValue("5");
        Screenshot("action-choice.png");
        Press(*dialog, wxID_OK);
    });
    ActionChoice choice;
    EXPECT_EQ(ChartDialogs().SelectAction(choice), IDOK);
    // Row 2 gives action 11, its name and kind 0; the order comes from the text typed above.
    EXPECT_EQ(choice.action, 11);
    EXPECT_EQ(choice.name, "Уведомить");
    EXPECT_EQ(choice.kind, 0);
    EXPECT_EQ(choice.order, 5);
}

} // namespace
