// The operation- and document-type selection dialogs as windows under the
// test display, on the SQLite fixture: what they show, their keys, and what
// a confirmed dialog hands back to the process tree.
#include "editor/dialogs/ui/catalogdlgs.h"
#include "editor/dialogs/ui/createstatedlg.h"
#include "editor/dialogs/ui/selectdlgs.h"
#include "charts/documents/core/diagrammodel.h"
#include "editor/trees/core/processtree.h"

#include "tests/editor/fixture.h"
#include "tests/common/kelmdb.h"
#include "tests/editor/tarnwickenv.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

using namespace tarnwick;

namespace {

// These tests run the operation, document-type and state-creation selection dialogs as real
// windows. Each test builds a fresh SQLite database from the chart fixture and SELECTION_FIXTURE,
// then gives its connection to g_app. A dialog's ShowModal runs while a step queued before it with
// CallAfter inspects and drives the dialog. Keys come from wxUIActionSimulator or from a
// background xdotool command. A NameDialogAnswer timer answers each CAddState name dialog these
// keys open in its own modal loop, and WaitFor yields until the result shows.
CTarnwickApp* g_app = nullptr;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new kelm::test::TarnwickEnvironment(g_app));

void Screenshot(const char* name)
{
    kelm::test::SaveScreenshot(std::filesystem::path(KELM_TEST_OUTPUT) / "selection_dialog_window_test", name);
}

// The event carries the id and the found button as its object, and the button's handler processes
// it, so it propagates as a real click.
void Click(wxDialog& dialog, int id)
{
    wxWindow* button = dialog.FindWindow(id);
    ASSERT_NE(button, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

// Waits a little while for the condition, letting events run.
bool WaitFor(const std::function<bool()>& done)
{
    // At most 100 rounds of a 30 ms sleep plus a yield, about three seconds. Yield(true) does
    // nothing when a yield is already running, and done is asked once more so the result is the
    // final state.
    for (int i = 0; i < 100 && !done(); ++i) {
        wxMilliSleep(30);
        wxTheApp->Yield(true);
    }
    return done();
}

// Watches for the name dialog over the selection dialog; once it is up,
// fills it and confirms it. A timer, because the dialog opens in a modal
// loop of its own once the key has arrived.
class NameDialogAnswer : public wxTimer {
public:
    // Starts at once with a 30 ms interval; the destructor stops it, so Notify never runs after
    // the owner and its captures are gone.
    explicit NameDialogAnswer(std::function<void(CAddState&)> fill) : m_fill(std::move(fill)) { Start(30); }
    ~NameDialogAnswer() override { Stop(); }
    void Notify() override
    {
        // Stops before filling and confirming, so a later tick cannot answer the same dialog twice
        // while its modal loop is ending.
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* names = dynamic_cast<CAddState*>(window); names && names->IsModal()) {
                Stop();
                answered = true;
                m_fill(*names);
                Click(*names, wxID_OK);
                return;
            }
        // Gives up after 300 ticks, about nine seconds at 30 ms, and records a failure instead of
        // waiting forever.
        if (++m_ticks > 300) {
            Stop();
            ADD_FAILURE() << "the name dialog did not come up";
        }
    }
    bool answered = false;

private:
    std::function<void(CAddState&)> m_fill;
    int m_ticks = 0;
};

// The list's strings in display order, converted to UTF-8.
std::vector<std::string> Items(const wxListBox& list)
{
    std::vector<std::string> items;
    for (unsigned i = 0; i < list.GetCount(); ++i)
        items.push_back(list.GetString(i).utf8_string());
    return items;
}

class SelectionDialogWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = std::make_unique<kelm::test::KelmDatabase>(kelm::test::Engine::SQLite, "selectwin");
        kelm::test::LoadChartFixture(*db);
        // The selection rows are loaded on top of the chart fixture before the connection is
        // opened.
        db->ExecLines(SELECTION_FIXTURE);
        g_app->m_pConnection = db->Open();
        // Read-only mode is off so the dialogs' add and delete commands may write; TearDown turns
        // it back on and releases the connection.
        g_bReadOnlyMode = FALSE;
    }
    void TearDown() override
    {
        g_bReadOnlyMode = TRUE;
        g_app->ReleaseConnection();
    }

    std::unique_ptr<kelm::test::KelmDatabase> db;
};

TEST_F(SelectionDialogWindow, TheOperationDialogDeletesByKeyAndHandsBackTheChosenOperation)
{
    // Group 3 and its text; ShowModal below starts the modal loop in which the queued step runs.
    CProcessSelectDlg dialog(3, "Продажи и расчёты", nullptr);
    auto* list = XRCCTRL(dialog, "IDC_PROCESS_LIST", wxListBox);
    wxTheApp->CallAfter([&] {
        EXPECT_EQ(Items(*list), (std::vector<std::string>{"акт", "Отгрузка", "Приход", "Приход товара"}));
        EXPECT_EQ(list->GetSelection(), 0);
        EXPECT_TRUE(dialog.FindWindow(wxID_OK)->IsEnabled());
        Screenshot("process_select.png");

        // Del on the focused list asks for the chosen operation and removes it.
        list->SetSelection(2);
        // SetSelection sends no event; this one makes the dialog's model take the third entry.
        wxCommandEvent changed(wxEVT_LISTBOX, list->GetId());
        changed.SetEventObject(list);
        changed.SetInt(2);
        list->GetEventHandler()->ProcessEvent(changed);
        EXPECT_EQ(dialog.m_model.m_strSelected, "Приход");
        std::string asked;
        // Created before the key, so it catches the confirmation dialog that Delete opens and
        // captures the name field it shows.
        NameDialogAnswer confirm([&](CAddState& names) {
            asked = XRCCTRL(names, "IDC_STATE_NAME", wxTextCtrl)->GetValue().utf8_string();
            EXPECT_EQ(names.GetTitle().utf8_string(), "Удалить процесс.");
        });
        list->SetFocus();
        wxUIActionSimulator input;
        input.Char(WXK_DELETE);
        // The wait lets the simulated key arrive and the modal name dialog open, be answered and
        // close.
        EXPECT_TRUE(WaitFor([&] { return list->GetCount() == 3; }));
        EXPECT_TRUE(confirm.answered);
        EXPECT_EQ(asked, "Приход");
        EXPECT_EQ(Items(*list), (std::vector<std::string>{"акт", "Отгрузка", "Приход товара"}));

        // F5 shows what another session filed meanwhile.
        db->Exec("INSERT INTO MainTypeOperate(Grp, Type, NameOperate) VALUES (3, 24, 'акт')");
        input.Char(WXK_F5);
        // After F5 the list is read again from the database; it then holds two entries with the
        // first selected.
        EXPECT_TRUE(WaitFor([&] { return list->GetCount() == 2; }));
        EXPECT_EQ(list->GetSelection(), 0);
        Click(dialog, wxID_OK);
    });
    ASSERT_EQ(dialog.ShowModal(), wxID_OK);
    // The selected word for "Отгрузка" equals PackProcessWord(3, 21).
    EXPECT_EQ(static_cast<std::int32_t>(dialog.m_model.m_dwSelected), PackProcessWord(3, 21));
    EXPECT_EQ(dialog.m_model.m_strSelected, "Отгрузка");
}

TEST_F(SelectionDialogWindow, TheDocumentDialogAddsByKeyAndHandsBackTheNewDocumentType)
{
    std::int32_t typeDoc = 0;
    std::string name;
    // RunSelectDocDlg creates the dialog itself, so the step finds it as the modal CSelectDocDlg
    // among the top-level windows.
    wxTheApp->CallAfter([&] {
        wxDialog* dialog = nullptr;
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* select = dynamic_cast<CSelectDocDlg*>(window); select && select->IsModal())
                dialog = select;
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetTitle().utf8_string(), "Выбор Документа");
        auto* list = XRCCTRL(*dialog, "IDC_DOC_LIST", wxListBox);
        EXPECT_EQ(Items(*list), (std::vector<std::string>{"акт приёмки", "Накладная"}));

        // Insert asks for the names and selects the new entry.
        NameDialogAnswer add([](CAddState& names) {
            EXPECT_EQ(names.GetTitle().utf8_string(), "Добавить документ.");
            XRCCTRL(names, "IDC_STATE_NAME", wxTextCtrl)->SetValue(wxString::FromUTF8("Счёт 'на оплату'"));
            XRCCTRL(names, "IDC_STATE_FULL_NAME", wxTextCtrl)->SetValue(wxString::FromUTF8("Счёт на оплату"));
        });
        list->SetFocus();
        wxUIActionSimulator input;
        input.Char(WXK_INSERT);
        EXPECT_TRUE(WaitFor([&] { return list->GetCount() == 3; }));
        EXPECT_TRUE(add.answered);
        EXPECT_EQ(Items(*list), (std::vector<std::string>{"акт приёмки", "Накладная", "Счёт 'на оплату'"}));
        EXPECT_EQ(list->GetSelection(), 2);
        Screenshot("select_doc.png");
        Click(*dialog, wxID_OK);
    });
    // Returns true once the dialog is confirmed, filling typeDoc and name from the entry added
    // above.
    ASSERT_TRUE(RunSelectDocDlg(nullptr, 21, 3, typeDoc, name));
    EXPECT_EQ(name, "Счёт 'на оплату'");
    // The apostrophes in the name are doubled inside the SQL literal; the row must exist with the
    // full name that was typed.
    auto rs = g_app->m_pConnection->Execute("SELECT TypeDoc, FullNameDoc FROM ProdDocType WHERE NameDoc = 'Счёт ''на оплату'''");
    ASSERT_FALSE(rs->IsEOF());
    EXPECT_EQ(typeDoc, rs->GetCollect("TypeDoc").ToLong());
    EXPECT_EQ(rs->GetCollect("FullNameDoc").ToString(), "Счёт на оплату");
}

// Each list dialog with a command chosen with the pointer from its menu
// button: Enter then confirms the highlighted entry through OK, as it does
// before the menu was used.
TEST_F(SelectionDialogWindow, EnterAfterACommandOfTheMenuButtonConfirmsThroughOK)
{
    // The chart model the create-state dialog receives.
    CTarnwickModel chart;
    struct Case {
        const char* what;
        std::function<std::unique_ptr<wxDialog>()> make;
        int downs; // to the menu item: 1 Добавить..., 4 Перечитать
        std::function<void(CAddState&)> names;
        std::function<std::string(wxDialog&)> chosen;
        std::string expected;
    };
    const Case cases[] = {
        {"create state, add", [&] { return std::make_unique<CCreateStateDlg>(3, 70002, &chart, nullptr); }, 1,
         [](CAddState& names) {
             XRCCTRL(names, "IDC_STATE_NAME", wxTextCtrl)->SetValue(wxString::FromUTF8("Новое"));
         },
         [](wxDialog& d) { return static_cast<CCreateStateDlg&>(d).m_model.m_strState; }, "Новое"},
        {"operation, reread", [] { return std::make_unique<CProcessSelectDlg>(3, "Продажи и расчёты", nullptr); }, 4,
         nullptr, [](wxDialog& d) { return static_cast<CProcessSelectDlg&>(d).m_model.m_strSelected; }, "акт"},
        {"document, add", [] { return std::make_unique<CSelectDocDlg>(21, 3, nullptr); }, 1,
         [](CAddState& names) {
             XRCCTRL(names, "IDC_STATE_NAME", wxTextCtrl)->SetValue(wxString::FromUTF8("Счёт"));
             XRCCTRL(names, "IDC_STATE_FULL_NAME", wxTextCtrl)->SetValue(wxString::FromUTF8("Счёт на оплату"));
         },
         [](wxDialog& d) { return static_cast<CSelectDocDlg&>(d).m_model.m_strName; }, "Счёт"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh dialog for each case, each under its own watchdog and trace.
        std::unique_ptr<wxDialog> dialog = c.make();
        // Whatever Enter opened instead is closed again, so that the test ends.
        kelm::test::ModalWatchdog watchdog(*dialog, 200);
        std::unique_ptr<NameDialogAnswer> answer;
        wxTheApp->CallAfter([&] {
            // Waiting until the dialog is active and settled lets the menu button's screen
            // rectangle reach its final place.
            WaitFor([&] { return dialog->IsActive(); });
            kelm::test::SettleWindows();
            // Only cases whose command opens a name dialog get a timer.
            if (c.names)
                answer = std::make_unique<NameDialogAnswer>(c.names);
            // The user's hand, while the dialog runs: ▼ pressed with the
            // pointer, the command chosen on its menu, then Enter.
            const wxRect button = XRCCTRL(*dialog, "IDC_MENU_BUTTON", wxButton)->GetScreenRect();
            std::string keys;
            for (int i = 0; i < c.downs; ++i)
                keys += " Down";
            const auto shot = std::filesystem::path(KELM_TEST_OUTPUT) / "selection_dialog_window_test" /
                              ("enter_after_menu_" + std::to_string(&c - cases) + ".png");
            std::filesystem::create_directories(shot.parent_path());
            // The command runs in the background. It moves the pointer to the button's centre,
            // clicks, presses Down c.downs times and Return with 100 ms between keys, then takes a
            // screenshot after 2.5 s and presses Return once more. For example, downs 4 sends "
            // Down Down Down Down".
            const std::string hand = "(xdotool mousemove " + std::to_string(button.x + button.width / 2) + " " +
                                     std::to_string(button.y + button.height / 2) +
                                     " sleep 0.3 click 1 sleep 0.8 key --delay 100" + keys +
                                     " Return; sleep 2.5; import -window root '" + shot.string() +
                                     "'; xdotool key Return) >/dev/null 2>&1 &";
            // system returns once the backgrounded subshell has started, so 0 here only means the
            // command was launched.
            EXPECT_EQ(std::system(hand.c_str()), 0);
        });
        const int result = dialog->ShowModal();
        watchdog.Stop();
        EXPECT_EQ(result, wxID_OK);
        // The message after << is streamed only when the check fails, so front() is read only when
        // the list is not empty.
        EXPECT_TRUE(watchdog.opened.empty()) << watchdog.opened.front();
        if (c.names) {
            EXPECT_TRUE(answer->answered);
        }
        // The chosen value is read from the dialog's model after its modal loop has ended.
        EXPECT_EQ(c.chosen(*dialog), c.expected);
    }
}

} // namespace
