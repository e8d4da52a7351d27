// Every edit a user makes on a workflow chart is one step of its history:
// each kind of edit, made as the chart's commands make it, through undo,
// redo and saves, on the controller and both engines without a display.
// Afterwards the chart, its rows and the changed mark that closing asks by
// must agree with what the user last saw.
#include "charts/documents/core/deptmodel.h"
#include "charts/documents/ui/basediagramdoc.h"
#include "charts/views/controllershared.h"
#include "charts/views/deptcontroller.h"
#include "charts/views/tarnwickcontroller.h"
#include "editor/app/core/editorcore.h"
#include "editor/pages/core/actionpages.h"
#include "editor/pages/core/departmentpagemodel.h"
#include "editor/pages/core/linkpages.h"
#include "editor/pages/core/statepages.h"

#include "afx/archive.h"
#include "afx/file.h"
#include "afx/ui/wxcmdid.h"

#include "tests/charts/workflow_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

using namespace tarnwick;
using namespace wft;

namespace {

class ChartHistory : public ::testing::TestWithParam<Engine> {
public:
    void SetUp() override
    {
        if (GetParam() == Engine::PostgreSQL)
            KELM_REQUIRE_PG();
        db = std::make_unique<KelmDatabase>(GetParam(), "charthist");
        scope.shell.connection = db->connection();
        // The pages fill their lists through the application's connection.
        app = std::make_unique<CTarnwickAppCore>();
        app->m_pConnection = db->Open();
        db->ExecLines(std::filesystem::path(WORKFLOW_FIXTURES) / "chartdb_chart.sql");
        g_bShowComments = 1;
    }
    void TearDown() override
    {
        controller = nullptr;
        viewport.reset();
        model.reset();
        app.reset();
        g_bShowComments = 1;
    }

    // The fixture's rows as they were.
    void Refill()
    {
        for (const char* table : {"MainDocAction", "MainDocMove", "MainDocState", "MainDocType", "MainDocGraphic",
                                  "MainGroupOperate", "MainTypeOperate", "ProdDocAction", "ProdDocState",
                                  "ProdDocType", "ProdGroupOperate", "setup", "struct_gr"})
            db->Exec(std::string("DELETE FROM ") + table);
        db->ExecLines(std::filesystem::path(WORKFLOW_FIXTURES) / "chartdb_chart.sql");
    }
    void Open()
    {
        controller = nullptr;
        viewport.reset();
        model = MakeODRef<CTarnwickModel>();
        viewport = std::make_unique<CODViewport>();
        model->LoadFromDB(70001, true);
        model->ForgetNewComponents();
        model->ClearHistory();
        model->SetModified(false);
        viewport->SetModel(model.get());
        controller = new CTarnwickController(viewport.get());
        viewport->SetController(controller, true);
    }
    void Send(int id)
    {
        wxCommandEvent event(wxEVT_MENU, ToWxId(id));
        EXPECT_TRUE(controller->ProcessEvent(event)) << id;
    }
    CAWFState* State(int number) { return model->FindState(70001, static_cast<std::int16_t>(number)); }
    // State 3 dragged down, as the pointer moves it.
    void DragState3()
    {
        CODComponentSet one;
        one.Add(State(3));
        controller->MoveComponents(&one, 0, 40);
    }
    CAWFLink* Move(int from, int to) { return model->FindMove(70001, from, 70001, to); }
    CAWFAction* Action(int id)
    {
        for (CODComponent* c : *model->GetComponents())
            if (auto* a = dynamic_cast<CAWFAction*>(c); a && a->GetActionId() == id)
                return a;
        return nullptr;
    }
    // The properties command on one element, its sheet confirmed after the
    // pages did what fill does.
    void Properties(CODComponent* element, std::function<void()> fill)
    {
        ASSERT_NE(element, nullptr);
        controller->Select(element);
        dialogs.dialogs.runProperties = [fill](CODComponentSet&, CODViewport&, const std::string&) {
            fill();
            return static_cast<int>(IDOK);
        };
        Send(ID_OD_PROPERTIES);
    }
    // A page as the sheet runs it: shown, changed, confirmed.
    template <class Page>
    static void Confirm(Page& page, const std::function<void(Page&)>& change)
    {
        page.Init();
        change(page);
        ASSERT_TRUE(page.Validate());
        ASSERT_TRUE(page.Apply());
    }
    void Save()
    {
        scope.shell.messages.clear();
        Send(ID_SAVE_TO_DB);
        EXPECT_TRUE(scope.shell.messages.empty()) << scope.shell.messages.front();
        EXPECT_FALSE(model->IsModified());
    }
    // The comment of state 1 as the chart shows it, or as a chart opened
    // afresh from the rows shows it.
    static std::string CommentOf(CTarnwickModel& chart)
    {
        CAWFState* state = chart.FindState(70001, 1);
        CODTextComponent* comment = state ? CTarnwickController::FindComment(state) : nullptr;
        return comment ? comment->GetText() : "(none)";
    }
    std::string StoredComment()
    {
        CTarnwickModel stored;
        stored.LoadFromDB(70001, true);
        return CommentOf(stored);
    }
    bool Has(const std::string& where) { return db->Count("SELECT COUNT(*) FROM " + where) == 1; }
    // State 3's access page, «удаление» ticked, confirmed. The page shows the
    // parent the state names, and confirming writes back only the box ticked.
    void ConfirmAccessPage()
    {
        CAWFState* s = State(3);
        const std::int32_t parent = s->GetIdParentState();
        Properties(s, [s] {
            CDocStatePPAccessModel page(s);
            Confirm<CDocStatePPAccessModel>(page, [s](CDocStatePPAccessModel& p) {
                EXPECT_EQ(p.Control(CDocStatePPAccessModel::IDC_PARENT).HasSelection(), s->GetIdParentState() != 0)
                    << "the parent box shows the parent the state names";
                p.Check(CDocStatePPAccessModel::IDC_DOC_DELETE, true);
            });
        });
        EXPECT_EQ(s->GetIdParentState(), parent);
        EXPECT_EQ(s->GetDataAction() & 2, 2);
    }

    ShellScope scope;
    DialogsScope dialogs;
    std::unique_ptr<KelmDatabase> db;
    std::unique_ptr<CTarnwickAppCore> app;
    CODRef<CTarnwickModel> model;
    std::unique_ptr<CODViewport> viewport;
    CTarnwickController* controller = nullptr;
};

// One kind of edit: how the user makes it, and whether the chart and the
// rows hold it.
struct EditKind {
    const char* name;
    std::function<void(ChartHistory&)> edit;
    std::function<bool(ChartHistory&)> shown;
    std::function<bool(ChartHistory&)> stored;
    // Made and saved before the chart is opened for the sequence.
    std::function<void(ChartHistory&)> before = nullptr;
};

std::vector<EditKind> EditKinds()
{
    using H = ChartHistory;
    return {
        {"state page, a flag",
         [](H &t) {
             CAWFState* s = t.State(2);
             t.Properties(s, [s] {
                 CDocStatePPModel page(s, nullptr, 3, 4);
                 H::Confirm<CDocStatePPModel>(page, [](CDocStatePPModel& p) { p.Check(CDocStatePPModel::IDC_WHOLE_SUM, true); });
             });
         },
         [](H &t) { return t.State(2)->GetIsHoleProcess() == 1; },
         [](H &t) { return t.Has("MainDocState WHERE TypeDoc = 70001 AND State = 2 AND isHoleProcess = 1"); }},
        {"state page, creates documents (the shape and the links change)",
         [](H &t) {
             CAWFState* s = t.State(3);
             t.Properties(s, [s, &t] {
                 CDocStatePPModel page(s, t.viewport.get(), 3, 4);
                 H::Confirm<CDocStatePPModel>(page, [](CDocStatePPModel& p) { p.Check(CDocStatePPModel::IDC_NEW_DOCUMENT, true); });
             });
         },
         [](H &t) {
             CODComponent* polygon = t.State(3)->FindChild("Polygon");
             const bool notched = polygon->GetVertex(2).x - polygon->GetVertex(1).x == 30;
             EXPECT_EQ(notched, t.State(3)->GetGenNewOperate() == 1) << "the look follows the flag";
             return t.State(3)->GetGenNewOperate() == 1;
         },
         [](H &t) { return t.Has("MainDocState WHERE TypeDoc = 70001 AND State = 3 AND GenNewOperate = 1"); }},
        {"document page",
         [](H &t) {
             CAWFState* s = t.State(1);
             t.Properties(s, [s] {
                 CDocStatePPDocumentModel page(s->GetDocTypeElement(), 3, 4, 0);
                 H::Confirm<CDocStatePPDocumentModel>(page, [](CDocStatePPDocumentModel& p) {
                     p.Check(CDocStatePPDocumentModel::IDC_ZERO_SUM, true);
                 });
             });
         },
         [](H &t) { return t.State(1)->GetDocTypeElement()->GetDocTypeOptions() == 7; },
         [](H &t) { return t.Has("MainDocType WHERE TypeDoc = 70001 AND DocTypeOptions = 7"); }},
        {"access page",
         [](H &t) {
             CAWFState* s = t.State(1);
             t.Properties(s, [s] {
                 CDocStatePPAccessModel page(s);
                 H::Confirm<CDocStatePPAccessModel>(page, [](CDocStatePPAccessModel& p) {
                     p.Check(CDocStatePPAccessModel::IDC_DOC_DELETE, true);
                 });
             });
         },
         [](H &t) { return t.State(1)->GetDataAction() == 3; },
         [](H &t) { return t.Has("MainDocState WHERE TypeDoc = 70001 AND State = 1 AND DataAction = 3"); }},
        {"move page",
         [](H &t) {
             CAWFLink* m = t.Move(1, 2);
             t.Properties(m, [m, &t] {
                 CDocLinkPPModel page(m, t.viewport.get(), 3, 4);
                 H::Confirm<CDocLinkPPModel>(page, [](CDocLinkPPModel& p) { p.Check(CDocLinkPPModel::IDC_TAKE_REST, true); });
             });
         },
         [](H &t) { return (t.Move(1, 2)->GetMoveOptions() & 8) != 0; },
         [](H &t) {
             return t.Has("MainDocMove WHERE TypeDoc = 70001 AND State = 1 AND NewState = 2 AND MoveOptions = 13");
         }},
        {"script page",
         [](H &t) {
             CAWFLink* m = t.Move(2, 1);
             t.Properties(m, [m] {
                 CDocLinkPPScriptModel page(m);
                 H::Confirm<CDocLinkPPScriptModel>(page, [](CDocLinkPPScriptModel& p) {
                     p.Control(CDocLinkPPScriptModel::IDC_SCRIPT).text = "a > 1";
                 });
             });
         },
         [](H &t) { return t.Move(2, 1)->GetFormulaScript() == "a > 1"; },
         [](H &t) {
             return t.Has(
                 "MainDocMove WHERE TypeDoc = 70001 AND State = 2 AND NewState = 1 AND FormulaScript LIKE '%a > 1'");
         }},
        {"action page",
         [](H &t) {
             CAWFAction* a = t.Action(11);
             t.Properties(a, [a] {
                 CDocActionPPModel page(a, 3);
                 H::Confirm<CDocActionPPModel>(page, [](CDocActionPPModel& p) { p.Control(CDocActionPPModel::IDC_ORDER).text = "9"; });
             });
         },
         [](H &t) {
             return t.Action(11)->GetOrder() == 9 && t.Action(11)->GetActionName().find("(9)") != std::string::npos;
         },
         [](H &t) { return t.Has("MainDocAction WHERE TypeDoc = 70001 AND Action = 11 AND OrderAction = 9"); }},
        {"inserted comment",
         [](H &t) {
             t.controller->Select(t.State(1));
             t.Send(ID_INSERT_COMMENTS);
             CODComponentSet text;
             text.Add(CTarnwickController::FindComment(t.State(1)));
             // What the editor hands over when the typing ends.
             t.controller->SetComponentText(&text, "проверить");
         },
         [](H &t) { return H::CommentOf(*t.model) == "проверить"; },
         [](H &t) { return t.StoredComment() == "проверить"; }},
        {"edited comment",
         [](H &t) {
             CODComponentSet text;
             text.Add(CTarnwickController::FindComment(t.State(1)));
             t.controller->SetComponentText(&text, "новый");
         },
         [](H &t) { return H::CommentOf(*t.model) == "новый"; }, [](H &t) { return t.StoredComment() == "новый"; },
         [](H &t) {
             t.controller->Select(t.State(1));
             t.Send(ID_INSERT_COMMENTS);
             CODComponentSet text;
             text.Add(CTarnwickController::FindComment(t.State(1)));
             t.controller->SetComponentText(&text, "старый");
             t.Save();
         }},
        // What the save writes of a move follows its target as the chart
        // shows it; the move itself keeps what it creates.
        {"state page, creates no documents (the move into it keeps its new document)",
         [](H &t) {
             CAWFState* s = t.State(2);
             t.Properties(s, [s, &t] {
                 CDocStatePPModel page(s, t.viewport.get(), 3, 4);
                 H::Confirm<CDocStatePPModel>(page, [](CDocStatePPModel& p) { p.Check(CDocStatePPModel::IDC_NEW_DOCUMENT, false); });
             });
         },
         [](H &t) {
             EXPECT_EQ(t.Move(1, 2)->GetNewTypeDoc(), 70002) << "the move lost what it creates";
             return t.State(2)->GetGenNewOperate() == 0;
         },
         [](H &t) {
             const bool plain = t.Has("MainDocState WHERE TypeDoc = 70001 AND State = 2 AND GenNewOperate = 0");
             EXPECT_EQ(t.db->Value("SELECT NewTypeDoc FROM MainDocMove WHERE TypeDoc = 70001 AND State = 1 AND NewState = 2"),
                       plain ? "0" : "70002");
             return plain;
         }},
        // State 4, which state 3 names as its parent, deleted: the key names
        // it again through the undo, the page that shows it and the saves.
        {"delete the state another names as its parent",
         [](H &t) {
             t.controller->Select(t.State(4));
             t.scope.shell.answers = {true};
             t.Send(ID_OD_EDIT_CLEAR);
         },
         [](H &t) {
             CAWFState* parent = t.State(4);
             const std::int32_t key = t.State(3)->GetIdParentState();
             if (parent)
                 EXPECT_TRUE(key != 0 && (key == parent->GetRowId() || parent->HadRowId(key))) << key;
             else
                 EXPECT_EQ(key, 0);
             return parent == nullptr;
         },
         [](H &t) {
             const bool gone = !t.Has("MainDocState WHERE TypeDoc = 70001 AND State = 4");
             EXPECT_EQ(t.db->Value("SELECT idParentState FROM MainDocState WHERE TypeDoc = 70001 AND State = 3"),
                       gone ? "0" : t.db->Value("SELECT idState FROM MainDocState WHERE TypeDoc = 70001 AND State = 4"));
             return gone;
         },
         [](H &t) {
             t.db->Exec("INSERT INTO MainDocState(Grp, Type, TypeDoc, State) VALUES (3, 4, 70001, 4)");
             t.db->Exec("INSERT INTO MainDocMove(Grp, Type, TypeDoc, State, NewGrp, NewState) VALUES (3, 4, 70001, 3, 3, 4)");
             t.db->Exec("UPDATE MainDocState SET idParentState = (SELECT idState FROM MainDocState WHERE TypeDoc = "
                        "70001 AND State = 4) WHERE TypeDoc = 70001 AND State = 3");
         }},
    };
}

// Letters of a sequence: D drags state 3, E makes the edit, S saves, U is
// Ctrl+Z, R is Ctrl+Y, O ticks «удаление» on state 3's access page and
// confirms it. Then: whether the chart shows the edit, whether the rows hold
// it, and whether the chart is changed (closing asks).
struct Sequence {
    const char* steps;
    bool shown, stored, changed;
};

const Sequence kSequences[] = {
    {"DEU", false, false, true},   // the edit is taken back, the drag is still unsaved
    {"DSEU", false, false, false}, // back as saved
    {"DEUR", true, false, true},
    {"DESU", false, true, true},   // saved with the edit, which is then taken back
    {"DESUS", false, false, false},
    {"EDUU", false, false, false},
    {"ESUR", true, true, false},
    {"EUSR", true, false, true},
    {"ESUOS", false, false, false}, // a page confirmed after an undo that follows a save
};

TEST_P(ChartHistory, EveryEditIsOneStepThroughUndoRedoAndSaves)
{
    for (const EditKind& kind : EditKinds()) {
        for (const Sequence& seq : kSequences) {
            SCOPED_TRACE(std::string(kind.name) + ", " + seq.steps);
            Refill();
            Open();
            if (kind.before) {
                kind.before(*this);
                Open();
            }
            ASSERT_FALSE(kind.shown(*this));
            const CPoint home = State(3)->GetOrigin();
            int undos = 0;
            for (const char* p = seq.steps; *p; ++p) {
                const int depth = model->GetDelegate()->GetUndoCount();
                switch (*p) {
                case 'D': DragState3(); break;
                case 'E':
                    kind.edit(*this);
                    EXPECT_TRUE(kind.shown(*this));
                    EXPECT_EQ(model->GetDelegate()->GetUndoCount(), depth + 1) << "one step";
                    break;
                case 'S': Save(); break;
                case 'U': Send(ID_OD_EDIT_UNDO); ++undos; break;
                case 'R': Send(ID_OD_EDIT_REDO); break;
                case 'O': ConfirmAccessPage(); break;
                }
            }
            EXPECT_EQ(kind.shown(*this), seq.shown);
            EXPECT_EQ(kind.stored(*this), seq.stored);
            EXPECT_EQ(model->IsModified(), seq.changed);
            // The drag is undone by its own Ctrl+Z only.
            if (std::string(seq.steps).find('D') != std::string::npos) {
                EXPECT_EQ(State(3)->GetOrigin() == home, undos == 2);
            }
            controller = nullptr;
            viewport.reset();
            model.reset();
        }
    }
}

// A step whose undo cannot run the first time it is asked to.
class UndoFailsOnce : public CODCommand {
public:
    using CODCommand::CODCommand;
    bool Execute() override { return true; }
    void Unexecute() override
    {
        if (!m_failed) {
            m_failed = true;
            throw CException("шаг не читается");
        }
    }
    std::string GetName() const override { return "Failing"; }

private:
    bool m_failed = false;
};

// An undo that fails is told; the step stays on the list, Ctrl+Z keeps
// working and every later edit is a step of its own.
TEST_P(ChartHistory, AnUndoThatFailsIsToldAndTheHistoryGoesOn)
{
    Open();
    CODComponentSet one;
    one.Add(State(3));
    const CPoint home = State(3)->GetOrigin();
    controller->MoveComponents(&one, 0, 40);
    const CPoint moved = State(3)->GetOrigin();
    ASSERT_TRUE(model->ExecuteCommand(new UndoFailsOnce(model.get())));
    CODCommandHistory* history = model->GetDelegate();
    ASSERT_EQ(history->GetUndoCount(), 2);

    scope.shell.messages.clear();
    Send(ID_OD_EDIT_UNDO);
    ASSERT_EQ(scope.shell.messages.size(), 1u);
    EXPECT_EQ(scope.shell.messages[0], "Не удалось отменить последнее действие.\nшаг не читается\n"
                                       "Действие осталось в списке отмены.");
    EXPECT_EQ(history->GetUndoCount(), 2);
    EXPECT_FALSE(history->IsBusy());
    EXPECT_TRUE(model->IsModified());

    controller->MoveComponents(&one, 40, 0);
    EXPECT_EQ(history->GetUndoCount(), 3) << "a later edit is a step";
    Send(ID_OD_EDIT_UNDO);
    EXPECT_EQ(State(3)->GetOrigin(), moved);
    Send(ID_OD_EDIT_UNDO);
    Send(ID_OD_EDIT_UNDO);
    EXPECT_EQ(State(3)->GetOrigin(), home);
    EXPECT_FALSE(model->IsModified());
    EXPECT_EQ(scope.shell.messages.size(), 1u);
}

// A chart from the database, saved to a file as well, with a drawing in the
// archive that the chart's rows do not hold (state 1 moved right). Letters
// of a sequence: D drags state 3, S saves to the database (Ctrl+W), U is
// Ctrl+Z, R is Ctrl+Y, F saves to the chart's file, A reads the archive.
// Then each mark must say whether its copy holds what the chart shows, and
// closing asks for each copy that does not ('d' the database, 'f' the file)
// and gets the answers ('y', 'n', 'c'). Afterwards: whether the rows and the
// file hold what the chart shows, and whether the archive is still there.
struct CopiesSequence {
    const char* steps;
    const char* answers;
    const char* asks;
    bool closes;
    bool rows;
    char file; // 'y', 'n', or '-' when the chart has none
    bool archive;
    bool archived = true;
};

const CopiesSequence kCopiesSequences[] = {
    {"DF", "n", "d", true, false, 'y', true},
    {"DSF", "", "", true, true, 'y', false},
    {"FD", "nn", "df", true, false, 'n', true},
    {"DFU", "n", "f", true, true, 'n', true},     // back as the rows hold it
    {"DFUR", "n", "d", true, false, 'y', true},   // back as the file holds it
    {"FDS", "n", "f", true, true, 'n', false},
    {"DSFDU", "", "", true, true, 'y', false},
    {"FD", "yy", "df", true, true, 'y', false},
    {"FD", "yc", "df", false, true, 'n', false},
    {"D", "c", "d", false, false, '-', true},
    // The archive is read as it is, with no question; its drawing is neither
    // in the rows nor in the file until saved there.
    {"DA", "n", "d", true, false, '-', true},
    {"DAS", "", "", true, true, '-', false},
    {"FA", "nn", "df", true, false, 'n', true},
    {"DFA", "yn", "df", true, true, 'n', false},
    // Without an archived drawing the chart stays as it was, and says so.
    {"DA", "n", "d", true, false, '-', false, false},
    {"A", "", "", true, true, '-', false, false},
};

// Where a chart's states stand, with the number of its components.
std::string Drawing(CTarnwickModel& chart)
{
    std::map<int, CPoint> at;
    for (CODComponent* c : *chart.GetComponents())
        if (auto* state = dynamic_cast<CAWFState*>(c))
            at[state->GetState()] = state->GetOrigin();
    std::string text = std::to_string(chart.GetComponentCount());
    for (const auto& [number, origin] : at)
        text += " " + std::to_string(number) + "@" + std::to_string(origin.x) + "," + std::to_string(origin.y);
    return text;
}

TEST_P(ChartHistory, EachCopyOfTheChartIsAskedForWhileItDoesNotHoldWhatIsShown)
{
    kelm::test::TempDir dir;
    const std::string file = (dir.path() / "c101.wfa").string();
    for (const CopiesSequence& seq : kCopiesSequences) {
        SCOPED_TRACE(std::string(seq.steps) + " " + seq.answers + (seq.archived ? "" : ", no archive"));
        Refill();
        std::filesystem::remove(file);
        db->Exec("DELETE FROM MainDocGraphic WHERE Type = 70001");
        if (seq.archived) {
            Open();
            CODComponentSet one;
            one.Add(State(1));
            model->MoveComponents(one, 200, 0);
            model->SaveToArchive(db->connection());
        }
        Open();
        const std::string opened = Drawing(*model);
        // A document over the chart opened from the database above.
        struct OpenedDoc : CTarnwickDoc {
            explicit OpenedDoc(const CODRef<CTarnwickModel>& chart)
            {
                SetModel(chart);
                SetFromFile(false);
            }
            using CBaseDiagramDoc::DropModel;
        } doc(model);
        doc.SetTitle(wxString::FromUTF8("Заказ"));
        for (const char* p = seq.steps; *p; ++p) {
            switch (*p) {
            case 'D': DragState3(); break;
            case 'S': Save(); break;
            case 'U': Send(ID_OD_EDIT_UNDO); break;
            case 'R': Send(ID_OD_EDIT_REDO); break;
            case 'F': ASSERT_TRUE(doc.OnSaveDocument(wxString::FromUTF8(file))); break;
            case 'A':
                scope.shell.messages.clear();
                Send(ID_READ_ARCHIVE);
                if (seq.archived) {
                    EXPECT_TRUE(scope.shell.messages.empty()) << scope.shell.messages.front();
                    EXPECT_NE(Drawing(*model), opened) << "the archived drawing is shown";
                } else {
                    EXPECT_EQ(scope.shell.messages, std::vector<std::string>{kNoArchiveMessage});
                }
                break;
            }
        }
        auto rowsHold = [&] {
            CTarnwickModel stored;
            stored.LoadFromDB(70001, true);
            return Drawing(stored) == Drawing(*model);
        };
        auto fileHolds = [&]() -> char {
            if (!std::filesystem::exists(file))
                return '-';
            CTarnwickModel read;
            CFile in(file, CFile::modeRead);
            CArchive ar(&in, CArchive::load);
            read.Serialize(ar);
            return Drawing(read) == Drawing(*model) ? 'y' : 'n';
        };
        // Each mark says what its copy holds.
        EXPECT_EQ(doc.IsModified(CDiagramModel::kDatabase), !rowsHold());
        EXPECT_EQ(doc.IsModified(CDiagramModel::kFile), fileHolds() == 'n');

        scope.shell.questions.clear();
        scope.shell.threeWay.clear();
        for (const char* a = seq.answers; *a; ++a)
            scope.shell.threeWay.push_back(*a == 'y' ? IDYES : *a == 'n' ? IDNO : IDCANCEL);
        EXPECT_EQ(doc.OnSaveModified(), seq.closes);
        std::string asks;
        for (const std::string& q : scope.shell.questions)
            asks += q == "Сохранить диаграмму 'Заказ' в БД ?" ? 'd' : q == "Сохранить изменения в \"Заказ\"?" ? 'f' : '?';
        EXPECT_EQ(asks, seq.asks);
        EXPECT_TRUE(scope.shell.threeWay.empty());
        EXPECT_EQ(rowsHold(), seq.rows);
        EXPECT_EQ(fileHolds(), seq.file);
        EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MainDocGraphic WHERE Type = 70001"), seq.archive ? 1 : 0);

        doc.DropModel();
        controller = nullptr;
        viewport.reset();
        model.reset();
    }
}

TEST_P(ChartHistory, AnInsertedCommentStandsBelowItsStateWhichKeepsItsBounds)
{
    Open();
    CAWFState* state = State(3);
    state->MoveTo(730, 230);
    model->UpdateComponent(state);
    const CRect bounds = state->GetBounds();
    controller->Select(state);
    Send(ID_INSERT_COMMENTS);
    CODTextComponent* comment = CTarnwickController::FindComment(state);
    ASSERT_NE(comment, nullptr);
    CODComponentSet text;
    text.Add(comment);
    controller->SetComponentText(&text, "две строки\nкомментария");
    const CRect placed = comment->GetModelBounds();
    EXPECT_EQ(placed.left, bounds.left);
    EXPECT_GT(placed.top, bounds.bottom);
    EXPECT_LT(placed.top, bounds.bottom + 10);
    EXPECT_EQ(state->GetBounds(), bounds);
    // It is drawn, hit and scrolled to as part of its state.
    EXPECT_EQ(model->ComponentAt(placed.CenterPoint()), state);
    EXPECT_GE(model->GetComponentBounds().bottom, placed.bottom);

    // Saved and opened again: the same place, the same bounds.
    Save();
    CTarnwickModel stored;
    stored.LoadFromDB(70001, true);
    CAWFState* again = stored.FindState(70001, 3);
    ASSERT_NE(again, nullptr);
    stored.UpdateAllComponents();
    EXPECT_EQ(again->GetBounds(), bounds);
    CODTextComponent* storedComment = CTarnwickController::FindComment(again);
    ASSERT_NE(storedComment, nullptr);
    EXPECT_EQ(storedComment->GetModelBounds(), placed);
    EXPECT_EQ(storedComment->GetText(), "две строки\nкомментария");

    // Undone, the state is as it was.
    Send(ID_OD_EDIT_UNDO);
    EXPECT_EQ(CTarnwickController::FindComment(state), nullptr);
    EXPECT_EQ(state->GetBounds(), bounds);
}

// A department chart in a viewport with its controller, as its window holds it.
struct DepartmentChart {
    DepartmentChart()
    {
        view.SetModel(&chart);
        controller = new CADepartmentDiagramController(&view);
        view.SetController(controller, true);
    }
    bool Send(int id)
    {
        wxCommandEvent event(wxEVT_MENU, ToWxId(id));
        return controller->ProcessEvent(event);
    }
    // The command just run was one step: what shown reads is what it was
    // before after Ctrl+Z and what it is now after Ctrl+Y, and the chart's
    // mark follows.
    void ExpectOneStep(const std::function<std::string()>& shown, const std::string& before)
    {
        const std::string after = shown();
        ASSERT_NE(after, before);
        EXPECT_EQ(chart.GetDelegate()->GetUndoCount(), 1);
        EXPECT_TRUE(chart.IsModified());
        ASSERT_TRUE(chart.Undo());
        EXPECT_EQ(shown(), before);
        EXPECT_FALSE(chart.IsModified());
        ASSERT_TRUE(chart.Redo());
        EXPECT_EQ(shown(), after);
        EXPECT_TRUE(chart.IsModified());
    }

    CADepartmentDiagramModel chart;
    CODViewport view;
    CADepartmentDiagramController* controller = nullptr;
};

TEST_P(ChartHistory, TheDepartmentPageIsOneStep)
{
    DepartmentChart d;
    CADSubDivision* node = NewDepartmentNode();
    node->SetData(-1, -1, "New Department");
    d.chart.AppendComponent(node);
    d.chart.SetModified(false);
    d.controller->Select(node);
    dialogs.dialogs.runProperties = [node](CODComponentSet&, CODViewport&, const std::string&) {
        CDepartmentPropPageModel page(node);
        Confirm<CDepartmentPropPageModel>(page, [](CDepartmentPropPageModel& p) {
            p.Control(CDepartmentPropPageModel::IDC_NAME).text = "Склад";
        });
        return static_cast<int>(IDOK);
    };
    auto name = [node] {
        std::string text;
        node->GetChildText("DocState", text);
        return text;
    };
    ASSERT_TRUE(d.Send(ID_OD_PROPERTIES));
    EXPECT_EQ(name(), "Склад");
    d.ExpectOneStep(name, "New Department");
}

TEST_P(ChartHistory, TheDepartmentArrangementIsOneStep)
{
    DepartmentChart d;
    d.chart.SetKey(1);
    ASSERT_TRUE(d.chart.RebuildFromDB(d.controller));
    d.chart.ClearHistory();
    d.chart.SetModified(false);
    // Where every element stands, each link's points and the sheet's size.
    CADepartmentDiagramModel& chart = d.chart;
    auto drawing = [&chart] {
        std::string text = std::to_string(chart.GetSize().cx) + "x" + std::to_string(chart.GetSize().cy);
        auto point = [&text](const CPoint& p) { text += " " + std::to_string(p.x) + "," + std::to_string(p.y); };
        for (CODComponent* c : *chart.GetComponents()) {
            point(c->GetBounds().TopLeft());
            if (auto* link = dynamic_cast<CODLinkComponent*>(c))
                for (int i = 0; i < link->GetPointCount(); ++i)
                    point(link->GetPoint(i));
        }
        return text;
    };
    const std::string before = drawing();
    dialogs.dialogs.arrangeParams = [](ArrangeChoice&) { return static_cast<int>(IDOK); };
    ASSERT_TRUE(d.Send(ID_DEPT_ARRANGE));
    d.ExpectOneStep(drawing, before);
}

INSTANTIATE_TEST_SUITE_P(Engines, ChartHistory, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return EngineName(info.param); });

} // namespace
