// The editor's windows in this process under the test display: the main
// frame with its docking process tree on a real database, charts opened
// from the tree through the document template, and what closing, reopening
// and the file command do to them. Questions are answered by a script.
#include "editor/trees/ui/basetreectrl.h"
#include "editor/dialogs/ui/chartdialogwindows.h"
#include "editor/app/ui/uires.h"
#include "editor/dialogs/ui/catalogdlgs.h"
#include "editor/frames/ui/childframe.h"
#include "editor/pages/ui/diagrampropsheet.h"
#include "editor/frames/ui/editormainframe.h"
#include "editor/program/tarnwickapp.h"

#include "afx/ui/wxcmdid.h"
#include "charts/documents/ui/basediagramdoc.h"
#include "charts/shell/ui/chartmessagebox.h"
#include "charts/views/tarnwickview.h"
#include "diagram/odcontroller.h"
#include "resources/tarnwick/tarnwickstrings.h"

#include "tests/editor/fixture.h"
#include "tests/common/kelmdb.h"
#include "tests/editor/recorder.h"
#include "tests/editor/scripted_tree_dialogs.h"
#include "tests/editor/tarnwickenv.h"

#include <gtest/gtest.h>

#include <wx/init.h>
#include <wx/listbox.h>
#include <wx/scrolbar.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <filesystem>

using namespace tarnwick;

namespace {

// Starts null and is handed to the environment that the next line registers, so it is set before
// any test in this file runs.
CTarnwickApp* g_app = nullptr;

// Registering through a const global makes the call happen during static initialisation. Google
// Test then owns the environment, sets it up before the first test and tears it down after the
// last.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new kelm::test::TarnwickEnvironment(g_app));

// Every call makes sure the folder exists. create_directories does nothing when the folder is
// already there, so each screenshot can call this freely.
std::filesystem::path outputFolder()
{
    std::filesystem::path out = std::filesystem::path(KELM_TEST_OUTPUT) / "chart_window_test";
    std::filesystem::create_directories(out);
    return out;
}

// Run after every synthetic event or command so that posted events, layout and painting are
// handled before the next assertion looks at the windows.
void settle() { kelm::test::SettleWindows(); }

// The fixture runs the whole program on a SQLite database named "chartwin". The base class
// provides frame(), app(), db, dir and the question script: each question asked is appended to
// asked, and its answer is taken from the front of answers. The tests check that answers is empty
// afterwards, which proves that the expected questions were asked.
class ChartWindow : public kelm::test::ProgramWindowTest {
protected:
    ChartWindow() : ProgramWindowTest(kelm::test::Engine::SQLite, "chartwin") {}

    // The tree is fetched from the frame on every call rather than cached. The tree-bar test
    // destroys and recreates the windows, which would leave a stored pointer dangling.
    CBaseTreeCtrl* tree() { return frame()->GetTree(); }

    // The item under parent with this text, expanding its way down.
    TreeItem Find(const std::vector<std::string>& path) { return kelm::test::FindTreeItem(*tree(), path); }
    // The "Заказ" document type, whose chart carries key 70001 in these tests. InvoiceItem below
    // leads to key 70002.
    TreeItem OrderItem() { return Find({"KelmTest [DSN]", "Продажи и расчёты", "Оформление заказа", "Заказ"}); }
    TreeItem InvoiceItem() { return Find({"KelmTest [DSN]", "Продажи и расчёты", "Выставление счёта", "Счёт"}); }

    // Sends the activation that a double-click or Enter on the item would send, and processes it
    // synchronously on the tree's own handler. The settle afterwards lets the document template's
    // child frame appear before the caller counts charts.
    void Activate(TreeItem item)
    {
        wxTreeEvent event(wxEVT_TREE_ITEM_ACTIVATED, tree(), CBaseTreeCtrl::ToId(item));
        tree()->GetEventHandler()->ProcessEvent(event);
        settle();
    }

    // Keeps only the diagram documents, in the order the document manager lists them. The tests
    // index this result by opening order, e.g. Charts()[1] is the chart opened second.
    std::vector<CBaseDiagramDoc*> Charts()
    {
        std::vector<CBaseDiagramDoc*> charts;
        for (wxObject* object : app().GetDocManager()->GetDocuments())
            if (auto* doc = dynamic_cast<CBaseDiagramDoc*>(object))
                charts.push_back(doc);
        return charts;
    }

    // Screenshots go into a per-file folder under the test output root.
    void Screenshot(const char* name) { kelm::test::SaveScreenshot(outputFolder(), name); }
};

TEST_F(ChartWindow, ADocumentTypeOfTheTreeOpensItsChartOnceInAWindowOfItsOwn)
{
    const TreeItem order = OrderItem();
    ASSERT_NE(order, 0u);
    Activate(order);
    ASSERT_EQ(Charts().size(), 1u);
    CBaseDiagramDoc* chart = Charts()[0];
    // 70001 is the key of the order document type, so the chart was loaded for the activated item
    // and not for some other entry.
    EXPECT_EQ(chart->GetModel()->GetKey(), 70001);
    EXPECT_EQ(chart->GetTitle().utf8_string(), "Заказ");
    EXPECT_GT(chart->GetModel()->GetComponents()->GetSize(), 3);
    auto* view = dynamic_cast<CTarnwickView*>(chart->GetFirstView());
    ASSERT_NE(view, nullptr);
    EXPECT_NE(dynamic_cast<CChildFrame*>(view->GetFrame()), nullptr);
    EXPECT_NE(dynamic_cast<CTarnwickController*>(view->GetViewport()->GetController()), nullptr);
    EXPECT_FALSE(chart->IsModified());
    EXPECT_EQ(frame()->GetActiveChild(), view->GetFrame());
    // The frame's label joins the application title and the active chart's title with " - ".
    EXPECT_EQ(frame()->GetLabel().utf8_string(), std::string(res::LoadString(res::IDS_APP_TITLE)) + " - Заказ");
    Screenshot("chart.png");

    // A window smaller than the chart scrolls it.
    frame()->SetSize(560, 420);
    settle();
    // Counts only the scroll bars that are actually shown among the canvas's children. At 560×420
    // at least one direction must overflow, so at least one bar must show.
    int shownBars = 0;
    for (wxWindow* child : view->GetCanvas()->GetChildren())
        if (dynamic_cast<wxScrollBar*>(child) && child->IsShown())
            ++shownBars;
    EXPECT_GE(shownBars, 1);
    Screenshot("chart-small.png");
    // The larger size is restored so that the rest of the test, and its screenshots, see the whole
    // chart.
    frame()->SetSize(1100, 760);

    // Opening the same key again activates the first window.
    Activate(InvoiceItem());
    // Opening the invoice adds a second chart and moves the activation away from the order's
    // window, so the next step can tell that the order's window really comes back.
    ASSERT_EQ(Charts().size(), 2u);
    EXPECT_NE(frame()->GetActiveChild(), view->GetFrame());
    // The count staying at two proves that no second document was created for key 70001.
    Activate(order);
    EXPECT_EQ(Charts().size(), 2u);
    EXPECT_EQ(frame()->GetActiveChild(), view->GetFrame());
    EXPECT_TRUE(asked.empty());
}

TEST_F(ChartWindow, NothingOpensWithoutADiagramKindOrForTypeDocZero)
{
    // With no diagram kind set, activation must open nothing. The kind is set back to 1 before the
    // second case so that only the key of zero is in play.
    app().m_cmdInfo.m_nDiagrammType = 0;
    Activate(OrderItem());
    EXPECT_TRUE(Charts().empty());
    app().m_cmdInfo.m_nDiagrammType = 1;
    // An item that looks like a document but carries TypeDoc 0 as its data.
    const TreeItem zero = tree()->AppendItem(tree()->GetRootItem(), "Пустой", IMAGE_DOCUMENT, 0);
    Activate(zero);
    EXPECT_TRUE(Charts().empty());
}

TEST_F(ChartWindow, ReadOnlyChartsSayItInTheirTitle)
{
    // The program-wide read-only flag must be set before opening, because the title is composed
    // when the chart opens.
    g_bReadOnlyMode = TRUE;
    Activate(OrderItem());
    ASSERT_EQ(Charts().size(), 1u);
    EXPECT_EQ(Charts()[0]->GetTitle().utf8_string(), "Заказ (только чтение)");
    // A new name keeps saying so; another key's chart is not touched.
    app().RetitleDiagram(70001, "Заказ покупателя");
    // No chart is open for 70002, so this call must leave the order chart's title alone. The check
    // below covers only the 70001 chart.
    app().RetitleDiagram(70002, "Счёт покупателю");
    EXPECT_EQ(Charts()[0]->GetTitle().utf8_string(), "Заказ покупателя (только чтение)");
}

TEST_F(ChartWindow, AChartWhoseRowsFailToLoadOpensWithItsKeysAndRefusesToSave)
{
    // With the moves table gone, loading the chart's rows fails. The chart still opens, with its
    // key but no components.
    db->Exec("DROP TABLE MainDocMove");
    Activate(OrderItem());
    ASSERT_EQ(Charts().size(), 1u);
    auto* model = dynamic_cast<CTarnwickModel*>(Charts()[0]->GetModel());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetKey(), 70001);
    EXPECT_EQ(model->GetComponents()->GetSize(), 0);
    EXPECT_TRUE(model->IsIncomplete());
    // The count taken before the call means the assertion below requires exactly one new question
    // from the refused save.
    const std::size_t before = asked.size();
    EXPECT_FALSE(model->SaveToDB());
    ASSERT_EQ(asked.size(), before + 1);
    EXPECT_NE(asked.back().find("Обновить диаграмму"), std::string::npos);
    // The stored states are all still there.
    auto rs = app().m_pConnection->Execute("SELECT count(*) AS n FROM MainDocState WHERE TypeDoc = 70001");
    // The fixture stores three states for 70001, and the refused save must not have removed any of
    // them.
    EXPECT_EQ(rs->GetCollect("n").ToLong(), 3);
}

TEST_F(ChartWindow, LoadingFromAFileClosesTheOpenChartFirstAndAsksWhenTheTypesDiffer)
{
    // A fresh copy of the chart file each time: wx shows a file that is open already instead.
    int chosen = 0;
    // Stands in for the file-open dialog. Each call copies the fixture file to a new numbered
    // name, and chosen counts how often the dialog would have been shown.
    app().GetDocManager()->m_choosePath = [this, &chosen] {
        const std::filesystem::path copy = dir.path() / ("chart" + std::to_string(++chosen) + ".wfa");
        std::filesystem::copy_file(WORKFLOW_FIXTURES "/chart.wfa", copy);
        return wxString::FromUTF8(copy.string());
    };

    // A modified chart of that document type asks; Cancel keeps it and stops.
    Activate(OrderItem());
    ASSERT_EQ(Charts().size(), 1u);
    Charts()[0]->Modify(true);
    tree()->SelectItem(OrderItem());
    // Cancel is consumed by the question about the modified chart, before any file is chosen, so
    // chosen stays at 0.
    answers = {IDCANCEL};
    tree()->Logic().OnCommand(ID_TREE_LOAD_FROM_FILE);
    settle();
    EXPECT_EQ(Charts().size(), 1u);
    EXPECT_EQ(chosen, 0);
    EXPECT_TRUE(answers.empty());
    // Both the document's flag and the model's flag are cleared, so the next load finds nothing
    // unsaved to ask about.
    Charts()[0]->Modify(false);
    Charts()[0]->GetModel()->SetModified(false);

    // The same document type: the open chart closes and the file takes its place.
    tree()->Logic().OnCommand(ID_TREE_LOAD_FROM_FILE);
    settle();
    EXPECT_EQ(chosen, 1);
    ASSERT_EQ(Charts().size(), 1u);
    EXPECT_EQ(Charts()[0]->GetTitle().utf8_string(), "Заказ");
    EXPECT_EQ(Charts()[0]->GetFirstView()->GetFrame()->GetLabel().utf8_string(), "Заказ")
        << "the window keeps the file's name";
    EXPECT_EQ(Charts()[0]->GetModel()->GetKey(), 70001);

    // Another document type: Yes gives the file's document type the item's key.
    tree()->SelectItem(InvoiceItem());
    // Yes answers the question about the differing document types. The loaded model then takes the
    // selected invoice item's key, 70002.
    answers = {IDYES};
    tree()->Logic().OnCommand(ID_TREE_LOAD_FROM_FILE);
    settle();
    ASSERT_EQ(Charts().size(), 2u);
    auto* model = dynamic_cast<CTarnwickModel*>(Charts()[1]->GetModel());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetKey(), 70002);
    EXPECT_EQ(model->DocTypes()[0]->GetTypeDoc(), 70002);

    // No closes the window it opened.
    app().GetDocManager()->CloseDocument(Charts()[1], true);
    answers = {IDNO};
    tree()->Logic().OnCommand(ID_TREE_LOAD_FROM_FILE);
    settle();
    EXPECT_EQ(Charts().size(), 1u);
    EXPECT_TRUE(answers.empty());
}

TEST_F(ChartWindow, DisconnectingKeepsEverythingWhenTheUserKeepsAModifiedChart)
{
    Activate(OrderItem());
    ASSERT_EQ(Charts().size(), 1u);
    // An unsaved model makes disconnecting ask. Cancel must keep the chart, the open connection
    // and the AWF tree with its items.
    Charts()[0]->GetModel()->SetModified(true);
    answers = {IDCANCEL};
    app().OnCloseConnection();
    EXPECT_EQ(Charts().size(), 1u);
    EXPECT_NE(app().m_pConnection->GetState(), ado::adStateClosed);
    EXPECT_EQ(tree()->GetTreeClass(), TreeClass::AWF);
    EXPECT_NE(OrderItem(), 0u);

    // No discards the changes: the chart closes, the connection closes and the tree falls back to
    // its Base class.
    answers = {IDNO};
    app().OnCloseConnection();
    settle();
    EXPECT_TRUE(Charts().empty());
    EXPECT_EQ(app().m_pConnection->GetState(), ado::adStateClosed);
    EXPECT_EQ(tree()->GetTreeClass(), TreeClass::Base);
}

TEST_F(ChartWindow, TheTreeBarToggleIsGreyedWithoutAKindAndAHiddenBarStaysHiddenAfterARestart)
{
    // Asks the frame for the enabled and checked state of command 32796, the way a menu or toolbar
    // refresh would, and returns the two as a pair.
    auto state = [this] {
        wxUpdateUIEvent update(ToWxId(32796));
        update.SetEventObject(frame());
        frame()->ProcessWindowEvent(update);
        return std::make_pair(update.GetEnabled(), update.GetChecked());
    };
    EXPECT_TRUE(frame()->IsTreeBarVisible());
    EXPECT_EQ(state(), std::make_pair(true, true));
    app().m_cmdInfo.m_nDiagrammType = 0;
    EXPECT_EQ(state(), std::make_pair(false, false));
    app().m_cmdInfo.m_nDiagrammType = 1;

    // The toggle hides the bar. The command stays enabled but is no longer checked.
    wxCommandEvent toggle(wxEVT_MENU, ToWxId(32796));
    frame()->ProcessWindowEvent(toggle);
    EXPECT_FALSE(frame()->IsTreeBarVisible());
    EXPECT_EQ(state(), std::make_pair(true, false));

    // Closing writes the layout, with or without a connection; the next frame reads it.
    app().m_pConnection->Close();
    frame()->Close(true);
    settle();
    // The windows are rebuilt from scratch, so whatever the next frame shows comes from the stored
    // layout and not from the old frame's state.
    app().DestroyWindows();
    ASSERT_TRUE(app().CreateWindows());
    frame()->Show();
    settle();
    EXPECT_FALSE(frame()->IsTreeBarVisible());
    // A second pane, named "Bar59392", must keep its shown state through the same save and
    // restore.
    EXPECT_TRUE(frame()->GetAuiManager().GetPane("Bar59392").IsShown());
}

TEST_F(ChartWindow, DelInTheTreesLabelEditorDeletesACharacterAndNeverReachesTheChart)
{
    Activate(OrderItem());
    ASSERT_EQ(Charts().size(), 1u);
    CODModel* model = Charts()[0]->GetModel();
    auto* view = dynamic_cast<CTarnwickView*>(Charts()[0]->GetFirstView());
    ASSERT_NE(view, nullptr);
    // Everything on the chart is selected: a Del that reached the chart would delete it.
    CODController* controller = view->GetViewport()->GetController();
    // Every component is selected, so a Delete that reached the chart would visibly change the
    // component count checked below.
    for (CODComponent* c : *model->GetComponents())
        controller->Select(c, true);
    const int components = model->GetComponents()->GetSize();

    // The item is selected and the tree focused before EditLabel. The caret is then put at 0, so
    // one Delete must remove exactly the first letter, leaving "аказ".
    const TreeItem order = OrderItem();
    tree()->SelectItem(order);
    tree()->SetFocus();
    settle();
    tree()->EditLabel(order);
    settle();
    wxTextCtrl* editor = tree()->GetEditControl();
    ASSERT_NE(editor, nullptr);
    editor->SetFocus();
    editor->SetInsertionPoint(0);
    settle();
    wxUIActionSimulator input;
    // A real key press through the toolkit's input simulator. The loop waits up to ten rounds of
    // 30 ms for the editor to show the change.
    input.Char(WXK_DELETE);
    for (int i = 0; i < 10 && editor->GetValue() != wxString::FromUTF8("аказ"); ++i) {
        wxMilliSleep(30);
        settle();
    }
    EXPECT_EQ(editor->GetValue().utf8_string(), "аказ");
    EXPECT_EQ(model->GetComponents()->GetSize(), components);
    // The Edit menu's delete, forwarded to the tree while the editor is open, deletes nothing either.
    for (int id : {ID_DELETE_DOCUMENT, ID_DELETE_PROCESS, ID_DELETE_GROUP})
        wxQueueEvent(frame(), new wxCommandEvent(wxEVT_MENU, ToWxId(id)));
    settle();
    EXPECT_TRUE(asked.empty());
    // The same editor still being open shows that none of the queued deletes ended the edit.
    EXPECT_EQ(tree()->GetEditControl(), editor);
    input.Char(WXK_ESCAPE);
    settle();
    EXPECT_EQ(tree()->GetItemText(order), "Заказ");
    EXPECT_TRUE(asked.empty());

    // A delete arriving as the editor opens is refused as well.
    tree()->EditLabel(order);
    // These are processed synchronously right after EditLabel, before any settle, so they arrive
    // while the editor is still being set up.
    for (int id : {ID_DELETE_DOCUMENT, ID_TREE_DELETE}) {
        wxCommandEvent event(wxEVT_MENU, ToWxId(id));
        tree()->GetEventHandler()->ProcessEvent(event);
    }
    settle();
    EXPECT_TRUE(asked.empty());
    // Depending on timing the editor may or may not be open by now. It is closed with Escape only
    // if it exists, so the tree's own Delete below starts with no editor.
    if (wxTextCtrl* open = tree()->GetEditControl()) {
        open->SetFocus();
        settle();
        input.Char(WXK_ESCAPE);
        settle();
    }

    // Del with the focus on the tree itself is the tree's delete, not the chart's: it asks, and No keeps all.
    tree()->SetFocus();
    settle();
    answers = {IDNO};
    // The tree's delete asks before doing anything. The wait ends once the scripted No has been
    // taken from answers.
    input.Char(WXK_DELETE);
    for (int i = 0; i < 10 && !answers.empty(); ++i) {
        wxMilliSleep(30);
        settle();
    }
    // Exactly one question, the tree's document deletion prompt, proves that the chart's delete
    // never ran.
    EXPECT_EQ(asked, (std::vector<std::string>{"Вы уверены, что хотите удалить \nдокумент: Заказ"}));
    EXPECT_EQ(model->GetComponents()->GetSize(), components);
    EXPECT_EQ(Charts().size(), 1u);
    EXPECT_EQ(OrderItem(), order);
}

TEST_F(ChartWindow, TheTreeOpensTheProcessDialogAReadOnlyDocumentSheetAndTheSelectionDialogs)
{
    // Records every prompt shown during the test. The test requires none to appear.
    kelm::test::RecordingPrompt prompt;
    // Whatever modal dialog comes up is looked at, then cancelled.
    auto whenModal = [](std::function<void(wxDialog&)> body) {
        wxTheApp->CallAfter([body] {
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal()) {
                    body(*dialog);
                    dialog->EndModal(wxID_CANCEL);
                    return;
                }
            ADD_FAILURE() << "no modal dialog is up";
        });
    };
    // Straight to the tree, as its context menu sends them: the dialog is up before anything else runs.
    auto command = [this](int id) {
        wxCommandEvent event(wxEVT_MENU, ToWxId(id));
        tree()->GetEventHandler()->ProcessEvent(event);
        settle();
    };

    bool processShown = false;
    // Properties on a process item must bring up the add-process dialog.
    tree()->SelectItem(Find({"KelmTest [DSN]", "Продажи и расчёты", "Оформление заказа"}));
    whenModal([&](wxDialog& dialog) { processShown = dynamic_cast<CAddProcessDlg*>(&dialog) != nullptr; });
    command(ID_SHOW_PROPERTIES);
    EXPECT_TRUE(processShown);

    // Read-only mode still shows the properties.
    g_bReadOnlyMode = TRUE;
    bool sheetShown = false;
    tree()->SelectItem(OrderItem());
    whenModal([&](wxDialog& dialog) {
        auto* sheet = dynamic_cast<CPropertySheet*>(&dialog);
        ASSERT_NE(sheet, nullptr);
        sheetShown = true;
        EXPECT_EQ(sheet->GetTitle().utf8_string(), "Свойства");
        ASSERT_EQ(sheet->GetBookCtrl()->GetPageCount(), 1u);
        auto* page = dynamic_cast<CModelPage*>(sheet->GetBookCtrl()->GetPage(0));
        ASSERT_NE(page, nullptr);
        // Each of these control ids must exist on the single page and be disabled in read-only
        // mode.
        for (int id : {1012, 1013, 1014, 1015, 1016, 1022, 1005}) {
            ASSERT_NE(page->ControlWindow(id), nullptr) << id;
            EXPECT_FALSE(page->ControlWindow(id)->IsEnabled()) << id;
        }
        Screenshot("document-properties.png");
    });
    command(ID_SHOW_PROPERTIES);
    EXPECT_TRUE(sheetShown);
    g_bReadOnlyMode = FALSE;

    // Adding a process and a document type goes through their selection
    // dialogs over the tree: Cancel adds nothing, OK files the chosen entry.
    db->Exec("INSERT INTO ProdTypeOperate(Grp, Type, Code, NameOperate) VALUES (3, 21, 'OT', 'Отгрузка')");
    db->Exec("INSERT INTO ProdDocType(TypeDoc, Type, Grp, NameDoc) VALUES (70020, 21, 3, 'Накладная')");
    // Like whenModal, but it collects the entries of whichever of the two XRC list boxes the
    // dialog has. It then presses the given button by sending that button's click event with the
    // button as the event object.
    auto choose = [](int button, std::vector<std::string>& listed) {
        wxTheApp->CallAfter([button, &listed] {
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal()) {
                    for (const char* name : {"IDC_PROCESS_LIST", "IDC_DOC_LIST"})
                        if (auto* list = dynamic_cast<wxListBox*>(dialog->FindWindow(XRCID(name))))
                            for (unsigned i = 0; i < list->GetCount(); ++i)
                                listed.push_back(list->GetString(i).utf8_string());
                    wxCommandEvent click(wxEVT_BUTTON, button);
                    click.SetEventObject(dialog->FindWindow(button));
                    dialog->FindWindow(button)->GetEventHandler()->ProcessEvent(click);
                    return;
                }
            ADD_FAILURE() << "no modal dialog is up";
        });
    };
    const TreeItem sales = Find({"KelmTest [DSN]", "Продажи и расчёты"});
    // The child count before the cancelled add, used to show that Cancel filed nothing.
    const std::size_t processes = tree()->GetChildren(sales).size();
    tree()->SelectItem(sales);
    std::vector<std::string> listed;
    choose(wxID_CANCEL, listed);
    command(ID_ADD_PROCESS);
    EXPECT_EQ(listed, (std::vector<std::string>{"Отгрузка"}));
    EXPECT_EQ(tree()->GetChildren(sales).size(), processes);
    listed.clear();
    choose(wxID_OK, listed);
    command(ID_ADD_PROCESS);
    const TreeItem shipping = Find({"KelmTest [DSN]", "Продажи и расчёты", "Отгрузка"});
    ASSERT_NE(shipping, 0u);
    // The new item's data is the process word packed from the inserted row's Grp 3 and Type 21.
    EXPECT_EQ(tree()->GetItemData(shipping), PackProcessWord(3, 21));
    tree()->SelectItem(shipping);
    listed.clear();
    choose(wxID_OK, listed);
    command(ID_ADD_DOCUMENT);
    EXPECT_EQ(listed, (std::vector<std::string>{"Накладная"}));
    const TreeItem waybill = Find({"KelmTest [DSN]", "Продажи и расчёты", "Отгрузка", "Накладная"});
    ASSERT_NE(waybill, 0u);
    // A document item carries its TypeDoc, here the 70020 just inserted, as its data.
    EXPECT_EQ(tree()->GetItemData(waybill), 70020);
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_TRUE(asked.empty());
}

TEST_F(ChartWindow, CatalogueCommandsAddToTheTreeRetitleAndCloseTheChartOfADeletedDocumentType)
{
    // Scripted answers replace the tree's catalogue dialogs for this test. They are removed again
    // at the end so that later tests get the tree's usual dialogs.
    kelm::test::ScriptedTreeDialogs dialogs;
    kelm::test::RecordingPrompt prompt;
    tree()->Logic().SetDialogs(&dialogs);
    db->Exec("INSERT INTO ProdGroupOperate(Grp, NameGrp, FullNameGrp) VALUES (11, 'Новая', 'Новая группа')");
    db->Exec("INSERT INTO ProdDocType(TypeDoc, Type, Grp, NameDoc) VALUES (70003, 1, 11, 'Акт приёмки')");
    auto command = [this](int id) {
        // As the Edit menu does: the main window forwards it to the tree.
        wxCommandEvent event(wxEVT_MENU, ToWxId(id));
        frame()->GetEventHandler()->ProcessEvent(event);
        settle();
    };

    tree()->SelectItem(Find({"KelmTest [DSN]"}));
    // Both scripted groups are added under the connection. The check below looks for one of them
    // by its name.
    dialogs.groups = std::vector<std::int16_t>{9, 11};
    command(ID_ADD_GROUP);
    const TreeItem group = Find({"KelmTest [DSN]", "Новая группа"});
    ASSERT_NE(group, 0u);
    ASSERT_NE(Find({"KelmTest [DSN]", "Архивные операции"}), 0u);

    tree()->SelectItem(group);
    // The process word packs group 11 with type 1, which matches the document type 70003 inserted
    // above.
    dialogs.process = kelm::test::ScriptedTreeDialogs::Process{PackProcessWord(11, 1), "Приёмка работ"};
    command(ID_ADD_PROCESS);
    const TreeItem process = Find({"KelmTest [DSN]", "Новая группа", "Приёмка работ"});
    ASSERT_NE(process, 0u);
    EXPECT_EQ(tree()->GetItemData(process), PackProcessWord(11, 1));

    tree()->SelectItem(process);
    dialogs.document = kelm::test::ScriptedTreeDialogs::Document{70003, "Акт приёмки"};
    command(ID_ADD_DOCUMENT);
    const TreeItem act = Find({"KelmTest [DSN]", "Новая группа", "Приёмка работ", "Акт приёмки"});
    ASSERT_NE(act, 0u);
    EXPECT_EQ(tree()->GetItemData(act), 70003);
    EXPECT_TRUE(tree()->IsExpanded(group));
    EXPECT_TRUE(tree()->IsExpanded(process));
    EXPECT_TRUE(asked.empty());
    tree()->SelectItem(act);
    Screenshot("tree-after-adds.png");

    // A renamed document type renames its open chart.
    Activate(OrderItem());
    ASSERT_EQ(Charts().size(), 1u);
    CBaseDiagramDoc* chart = Charts()[0];
    // The label edit is accepted (true is returned), and the rename reaches both the open chart's
    // title and the frame's label.
    EXPECT_TRUE(tree()->Logic().OnEndLabelEdit(OrderItem(), "Заказ покупателя", false));
    EXPECT_EQ(chart->GetTitle().utf8_string(), "Заказ покупателя");
    EXPECT_EQ(frame()->GetLabel().utf8_string(),
              std::string(res::LoadString(res::IDS_APP_TITLE)) + " - Заказ покупателя");
    const TreeItem order = Find({"KelmTest [DSN]", "Продажи и расчёты", "Оформление заказа", "Заказ покупателя"});
    ASSERT_NE(order, 0u);

    // A delete that rolls back leaves the chart open.
    db->Exec("CREATE TRIGGER refuse_state_delete BEFORE DELETE ON MainDocState BEGIN SELECT RAISE(ABORT, "
             "'refused'); END");
    // The chart is marked unsaved, so any path that closed it normally would ask to save and show
    // up in asked.
    chart->GetModel()->SetModified(true);
    tree()->SelectItem(order);
    answers = {IDYES};
    command(ID_DELETE_DOCUMENT);
    EXPECT_EQ(asked, (std::vector<std::string>{"Вы уверены, что хотите удалить \nдокумент: Заказ покупателя"}));
    ASSERT_EQ(prompt.shown.size(), 1u);
    // The rollback's database error, carrying the trigger's 'refused' text, is shown through the
    // recorded prompt.
    EXPECT_NE(prompt.shown[0].text.find("refused"), std::string::npos) << prompt.shown[0].text;
    EXPECT_EQ(Charts().size(), 1u);
    EXPECT_NE(Find({"KelmTest [DSN]", "Продажи и расчёты", "Оформление заказа", "Заказ покупателя"}), 0u);

    // After the commit the modified chart closes without asking to save it, and nothing comes back.
    db->Exec("DROP TRIGGER refuse_state_delete");
    // The earlier question is cleared so that the expectation below requires exactly one new
    // question.
    asked.clear();
    answers = {IDYES};
    command(ID_DELETE_DOCUMENT);
    settle();
    EXPECT_EQ(asked, (std::vector<std::string>{"Вы уверены, что хотите удалить \nдокумент: Заказ покупателя"}));
    EXPECT_TRUE(Charts().empty());
    EXPECT_EQ(Find({"KelmTest [DSN]", "Продажи и расчёты", "Оформление заказа", "Заказ покупателя"}), 0u);
    // The committed delete removes every row of key 70001 from all four tables.
    for (const char* table : {"MainDocType", "MainDocState", "MainDocMove", "MainDocAction"}) {
        auto rs = app().m_pConnection->Execute(std::string("SELECT count(*) AS n FROM ") + table +
                                               " WHERE TypeDoc = 70001");
        EXPECT_EQ(rs->GetCollect("n").ToLong(), 0) << table;
    }
    tree()->Logic().SetDialogs(nullptr);
}

} // namespace

TEST(ChartDialogs, AnEndOtherThanOkIsACancelAndUninstalledDialogsCancelWithoutTouchingTheChoice)
{
    // Only wxID_OK maps to IDOK. Every other end, including zero and IDOK's own value passed as a
    // wx id, counts as a cancel.
    EXPECT_EQ(DialogResultFromWx(wxID_OK), IDOK);
    for (int end : {int(wxID_CANCEL), int(wxID_NO), int(wxID_CLOSE), 0, int(IDOK)})
        EXPECT_EQ(DialogResultFromWx(end), IDCANCEL) << end;

    // With no dialogs installed, ChartDialogs() answers each request with IDCANCEL. Each choice
    // keeps the value it had on entry.
    ActionChoice action;
    action.name = "kept";
    EXPECT_EQ(ChartDialogs().SelectAction(action), IDCANCEL);
    EXPECT_EQ(action.name, "kept");
    ArrangeChoice arrange{40, 50};
    EXPECT_EQ(ChartDialogs().ArrangeParams(arrange), IDCANCEL);
    EXPECT_EQ(arrange.horzSpace, 40u);
    std::string path = "x";
    EXPECT_EQ(ChartDialogs().AskPicturePath("chart", path), IDCANCEL);
    EXPECT_EQ(path, "x");
}

TEST_F(ChartWindow, WithoutTheProgramsShellCommandsStillReachTheMainWindowUnderTheirWindowIds)
{
    constexpr int kSaveAsPicture = 33801; // above what the toolkit takes as a window id
    std::vector<int> seen;
    // Records the id of every menu command that reaches the frame under the wx id mapped from
    // 33801.
    frame()->Bind(wxEVT_MENU, [&](wxCommandEvent& event) { seen.push_back(event.GetId()); }, ToWxId(kSaveAsPicture));
    // The frame is made the application's top window before the shell is removed.
    wxTheApp->SetTopWindow(frame());
    // With no shell installed, SendCommand must still report success and deliver at once.
    // PostCommand arrives only after the settle.
    SetChartShell(nullptr);
    EXPECT_TRUE(ChartShell().SendCommand(kSaveAsPicture));
    ChartShell().PostCommand(kSaveAsPicture);
    settle();
    // The program's shell is put back before the check, so a failed expectation does not leave
    // later tests without it.
    SetChartShell(&app());
    // Both the sent and the posted command arrive, in that order, under the mapped id.
    EXPECT_EQ(seen, (std::vector<int>{ToWxId(kSaveAsPicture), ToWxId(kSaveAsPicture)}));
}
