// The catalogue dialogs as windows under the test display, on the SQLite
// fixture: what each shows at start, how OK follows the edits and the list,
// and what a confirmed dialog hands back.
#include "editor/dialogs/ui/catalogdlgs.h"
#include "editor/dialogs/ui/createstatedlg.h"
#include "charts/documents/core/diagrammodel.h"

#include "tests/editor/fixture.h"
#include "tests/common/kelmdb.h"
#include "tests/editor/tarnwickenv.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace tarnwick;

namespace {

// Handed to the global environment registered below. The fixture uses it to give the application a
// session.
CTarnwickApp* g_app = nullptr;

// Registered during static initialisation, so gtest runs this environment's set-up before the
// first test and its tear-down after the last.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new kelm::test::TarnwickEnvironment(g_app));

void Screenshot(const char* name)
{
    const auto out = std::filesystem::path(KELM_TEST_OUTPUT) / "catalog_dialog_window_test";
    std::filesystem::create_directories(out);
    // ImageMagick's import grabs the whole root window into a PNG under the test output folder. A
    // non-zero status fails the test.
    const std::string command = "import -window root " + (out / name).string() + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// Runs the dialog modally and presses OK once it is up.
int RunAndConfirm(wxDialog& dialog, const std::function<void()>& whileShown = {})
{
    // CallAfter queues the lambda to run inside the modal loop that ShowModal starts, so the
    // dialog is up when OK is sent. Sending the event to the button's own handler takes the
    // dialog's normal OK path, including any check that refuses it.
    wxTheApp->CallAfter([&dialog, whileShown] {
        if (whileShown)
            whileShown();
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        click.SetEventObject(dialog.FindWindow(wxID_OK));
        dialog.FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(click);
    });
    return dialog.ShowModal();
}

class CatalogDialogWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh SQLite database for each test, plus two rows the tests count on. For example,
        // group 11 becomes the second entry of the group list.
        db = std::make_unique<kelm::test::KelmDatabase>(kelm::test::Engine::SQLite, "catalogwin");
        kelm::test::LoadChartFixture(*db);
        db->Exec("INSERT INTO ProdGroupOperate(Grp, NameGrp, FullNameGrp) VALUES (11, 'Касса', 'Кассовые операции')");
        db->Exec("INSERT INTO ProdTypeOperate(Grp, Type, Kind, Code, NameOperate) VALUES (92, 40, 2, 'VP', 'Перемещение')");
        // The application gets a session of its own, separate from db's. A row deleted later
        // through db is therefore seen by the application only once it is committed.
        g_app->m_pConnection = db->Open();
        // Editing is allowed only while a test runs. TearDown turns read-only back on and releases
        // the application's session before db and its file go away.
        g_bReadOnlyMode = FALSE;
    }
    void TearDown() override
    {
        g_bReadOnlyMode = TRUE;
        g_app->ReleaseConnection();
    }

    std::unique_ptr<kelm::test::KelmDatabase> db;
};

TEST_F(CatalogDialogWindow, TheNameDialogFollowsItsModeAndHandsBackBothNames)
{
    // The dialog prefilled with a name: its title, its disabled name field and OK are checked
    // before it is ever shown.
    CAddState remove("Введен", 2, nullptr);
    remove.Prepare();
    EXPECT_EQ(remove.GetTitle().utf8_string(), "Удалить состояние.");
    auto* name = XRCCTRL(remove, "IDC_STATE_NAME", wxTextCtrl);
    EXPECT_FALSE(name->IsEnabled());
    EXPECT_EQ(name->GetValue().utf8_string(), "Введен");
    EXPECT_TRUE(remove.FindWindow(wxID_OK)->IsEnabled());

    CAddState add(nullptr, 3, nullptr);
    add.Prepare();
    auto* addName = XRCCTRL(add, "IDC_STATE_NAME", wxTextCtrl);
    auto* fullName = XRCCTRL(add, "IDC_STATE_FULL_NAME", wxTextCtrl);
    EXPECT_TRUE(fullName->IsEnabled());
    // OK follows the name field: it is off while the field is empty and on as soon as there is
    // text.
    EXPECT_FALSE(add.FindWindow(wxID_OK)->IsEnabled());
    addName->SetValue(wxString::FromUTF8("Акт"));
    EXPECT_TRUE(add.FindWindow(wxID_OK)->IsEnabled());
    addName->SetValue("");
    EXPECT_FALSE(add.FindWindow(wxID_OK)->IsEnabled());
    const int result = RunAndConfirm(add, [&] {
        addName->SetValue(wxString::FromUTF8("Акт"));
        fullName->SetValue(wxString::FromUTF8("Акт сверки \"полный\""));
        // Yielding a few times lets the new values paint before the screenshot.
        for (int i = 0; i < 5; ++i)
            wxTheApp->Yield(true);
        Screenshot("add_state.png");
    });
    EXPECT_EQ(result, wxID_OK);
    // The model is filled on OK, so it is read only after ShowModal has returned.
    EXPECT_EQ(add.m_model.m_strName, "Акт");
    EXPECT_EQ(add.m_model.m_strFullName, "Акт сверки \"полный\"");

    // The process modes cut the name at 18 characters.
    CAddState process(nullptr, 6, nullptr);
    process.Prepare();
    auto* processName = XRCCTRL(process, "IDC_STATE_NAME", wxTextCtrl);
    processName->WriteText(wxString::FromUTF8("ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ"));
    processName->WriteText(wxString::FromUTF8("Ж"));
    // wxString::length counts characters, so these 18 Cyrillic letters count as 18 even though
    // they take 36 bytes in UTF-8.
    EXPECT_EQ(processName->GetValue().length(), 18u);
}

TEST_F(CatalogDialogWindow, TheProcessDialogShowsTheKindAndTheExistingRow)
{
    CAddProcessDlg add(92, 0, "Склад", nullptr, false);
    add.Prepare();
    auto* internal = XRCCTRL(add, "IDC_MOVE_INTERNAL", wxRadioButton);
    EXPECT_TRUE(internal->IsEnabled());
    EXPECT_TRUE(internal->GetValue());
    // OK is off while the code and name are still empty.
    EXPECT_FALSE(add.FindWindow(wxID_OK)->IsEnabled());
    auto* code = XRCCTRL(add, "IDC_PROCESS_CODE", wxTextCtrl);
    auto* name = XRCCTRL(add, "IDC_PROCESS_NAME", wxTextCtrl);
    const int result = RunAndConfirm(add, [&] {
        code->SetValue("N1");
        name->SetValue(wxString::FromUTF8("Новый"));
        XRCCTRL(add, "IDC_MOVE_INCOME", wxRadioButton)->SetValue(true);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(add.m_model.m_nMoveKind, CAddProcessDlgModel::kIncome);
    EXPECT_EQ(add.m_model.m_strCode, "N1");
    // The base type is the Type, 40, of the row SetUp added for group 92.
    EXPECT_EQ(add.m_model.m_nBaseType, 40);

    // Editing the existing process 40: the key fields are locked and the name is read from its
    // row.
    CAddProcessDlg edit(92, 40, "Склад", nullptr, true);
    edit.Prepare();
    EXPECT_FALSE(XRCCTRL(edit, "IDC_PROCESS_CODE", wxTextCtrl)->IsEnabled());
    EXPECT_FALSE(XRCCTRL(edit, "IDC_BASE_PROCESS", wxChoice)->IsEnabled());
    EXPECT_FALSE(XRCCTRL(edit, "IDC_MOVE_INTERNAL", wxRadioButton)->IsEnabled());
    EXPECT_EQ(XRCCTRL(edit, "IDC_PROCESS_NAME", wxTextCtrl)->GetValue().utf8_string(), "Перемещение");
    EXPECT_TRUE(edit.FindWindow(wxID_OK)->IsEnabled());
}

TEST_F(CatalogDialogWindow, TheGroupDialogReturnsTheSelectedGroupsInListOrder)
{
    CProdGroupSelectDlg dialog(nullptr);
    dialog.Prepare();
    auto* list = XRCCTRL(dialog, "IDC_GROUP_LIST", wxListBox);
    // The fixture's group and group 11 from SetUp, in the order the dialog lists them.
    ASSERT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(list->GetString(0).utf8_string(), "Архивные операции");
    EXPECT_EQ(list->GetString(1).utf8_string(), "Кассовые операции");
    EXPECT_FALSE(dialog.FindWindow(wxID_OK)->IsEnabled());
    const int result = RunAndConfirm(dialog, [&] {
        // Selected in the order 1, then 0, but the result below is {9, 11}, which follows the list
        // order. SetSelection sends no event, so the list event is sent by hand for OK to update.
        list->SetSelection(1);
        list->SetSelection(0);
        wxCommandEvent changed(wxEVT_LISTBOX, list->GetId());
        changed.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(changed);
        EXPECT_TRUE(dialog.FindWindow(wxID_OK)->IsEnabled());
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.m_model.m_arrGroups, (std::vector<std::int16_t>{9, 11}));

    CProdGroupSelectDlg none(nullptr);
    EXPECT_EQ(RunAndConfirm(none), wxID_CANCEL);
    EXPECT_TRUE(none.m_model.m_arrGroups.empty());
}

TEST_F(CatalogDialogWindow, TheCreateStateDialogRereadsByKeyAndHandsBackTheChosenState)
{
    // An empty chart model. The state list is read from the catalogue for group 3 and document
    // type 70002.
    CTarnwickModel chart;
    CCreateStateDlg dialog(3, 70002, &chart, nullptr);
    auto* list = XRCCTRL(dialog, "IDC_STATE_LIST", wxListBox);
    const int result = RunAndConfirm(dialog, [&] {
        ASSERT_EQ(list->GetCount(), 2u);
        EXPECT_EQ(list->GetString(0).utf8_string(), "Архив");
        EXPECT_EQ(list->GetString(1).utf8_string(), "Закрыт");
        EXPECT_EQ(list->GetSelection(), 0);
        EXPECT_TRUE(dialog.FindWindow(wxID_OK)->IsEnabled());
        for (int i = 0; i < 5; ++i)
            wxTheApp->Yield(true);
        Screenshot("create_state.png");
        // F5 through the dialog's accelerators rereads the catalogue.
        db->Exec("DELETE FROM ProdDocState WHERE Grp = 3 AND State = 4");
        list->SetFocus();
        wxUIActionSimulator input;
        input.Char(WXK_F5);
        // F5 goes through the real input queue, so the test polls up to 20 times, 30 ms apart,
        // until the reread shows one entry.
        for (int i = 0; i < 20 && list->GetCount() != 1; ++i) {
            wxMilliSleep(30);
            wxTheApp->Yield(true);
        }
        ASSERT_EQ(list->GetCount(), 1u);
        EXPECT_EQ(list->GetString(0).utf8_string(), "Закрыт");
    });
    EXPECT_EQ(result, wxID_OK);
    // Only state 3 is left after the reread, so OK hands back 3 with its name.
    EXPECT_EQ(dialog.m_model.m_nState, 3);
    EXPECT_EQ(dialog.m_model.m_strState, "Закрыт");
}

TEST_F(CatalogDialogWindow, EnterWithAStateHighlightedConfirmsTheState)
{
    CTarnwickModel chart;
    CCreateStateDlg dialog(3, 70002, &chart, nullptr);
    auto* list = XRCCTRL(dialog, "IDC_STATE_LIST", wxListBox);
    // Whatever Enter opened instead is closed again, so that the test ends.
    kelm::test::ModalWatchdog watchdog(dialog, 40);
    wxTheApp->CallAfter([&] {
        // Waits up to 100 times 30 ms for the dialog to become active, so that the key press
        // reaches it.
        for (int i = 0; i < 100 && !dialog.IsActive(); ++i) {
            wxMilliSleep(30);
            wxTheApp->Yield(true);
        }
        kelm::test::SettleWindows();
        // The second state highlighted; the focus is where the dialog put it.
        list->SetSelection(1);
        wxCommandEvent changed(wxEVT_LISTBOX, list->GetId());
        changed.SetInt(1);
        changed.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(changed);
        kelm::test::SettleWindows();
        Screenshot("create_state_enter.png");
        // xdotool sends Return through the X server to whichever window has the focus, just as a
        // user's key would. No wx event is made up here.
        EXPECT_EQ(std::system("xdotool key Return"), 0);
    });
    const int result = dialog.ShowModal();
    // Stopped once ShowModal has returned, so it does not act on windows opened later.
    watchdog.Stop();
    EXPECT_EQ(result, wxID_OK);
    // gtest builds the streamed message only when the expectation fails, and only then is opened
    // non-empty, so front() is safe.
    EXPECT_TRUE(watchdog.opened.empty()) << watchdog.opened.front();
    EXPECT_EQ(dialog.m_model.m_nState, 3);
    EXPECT_EQ(dialog.m_model.m_strState, "Закрыт");
}

} // namespace
