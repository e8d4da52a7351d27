// The workflow elements' rows on both engines: first saves insert, second
// saves update and keep what they do not own; look-ups of the catalogue.
#include "tests/charts/workflow_support.h"

#include <gtest/gtest.h>

using namespace wft;

namespace {

// Fixture for the per-engine database tests: each test gets a database named "workflow" with a
// small catalogue and a model set to group 3, type 4 and document type 70001. docType is the
// model's element for 70001.
class WorkflowDb : public ::testing::TestWithParam<Engine> {
protected:
    // PostgreSQL runs first pass through KELM_REQUIRE_PG; SQLite runs go straight on to the
    // database.
    void SetUp() override
    {
        if (GetParam() == Engine::PostgreSQL)
            KELM_REQUIRE_PG();
        db = std::make_unique<KelmDatabase>(GetParam(), "workflow");
        // Code that reaches the database through the shell scope then sees the same connection the
        // test inspects.
        scope.shell.connection = db->connection();
        // Catalogue rows of group 3, type 4. 70001 and 70002 are the two charts' document types; 7
        // and 9 serve as created document types, whose names feed the "DocType" label test.
        db->Exec("INSERT INTO ProdDocType(TypeDoc, Type, Grp, NameDoc) VALUES (70001, 4, 3, 'Заказ')");
        db->Exec("INSERT INTO ProdDocType(TypeDoc, Type, Grp, NameDoc) VALUES (70002, 4, 3, 'Счёт')");
        db->Exec("INSERT INTO ProdDocType(TypeDoc, Type, Grp, NameDoc) VALUES (7, 4, 3, 'Акт')");
        db->Exec("INSERT INTO ProdDocType(TypeDoc, Type, Grp, NameDoc) VALUES (9, 4, 3, 'Накладная')");
        // State 2 and action 10 of group 3: GetNameState(2) and GetNameAction(10) read these
        // names, and action 10's row takes its ActionGrp of 3 from here.
        db->Exec("INSERT INTO ProdDocState(Grp, State, NameState) VALUES (3, 2, 'Проведен')");
        db->Exec("INSERT INTO ProdDocAction(Action, NameAction, Grp) VALUES (10, 'Провести', 3)");
        // Rows of another chart with large numbers: a new row's number must
        // be its own, not the largest of the table.
        db->Exec("INSERT INTO MainDocState(idState, Grp, Type, TypeDoc, State) VALUES (1000, 3, 4, 99, 1)");
        // The matching move row, so the move tests can check that a new idMove is not 1000.
        db->Exec("INSERT INTO MainDocMove(idMove, Grp, Type, TypeDoc, State, NewState) VALUES (1000, 3, 4, 99, 1, 2)");
        // Saved rows take Grp 3 and Type 4 from the operation, and TypeDoc 70001 from the key when
        // an element has no document type of its own.
        model.SetOperation(3, 4);
        model.SetKey(70001);
        docType = model.GetDocType(70001, "Заказ");
        // The number is set on the element itself, so later saves write TypeDoc 70001 whatever
        // GetDocType found for it.
        docType->SetTypeDoc(70001);
    }

    // Joins the first row's fields with "|", writes NULL for a null field, and returns "<no row>"
    // when nothing matches. The pieces are pasted into the SQL as given. For example, ("Type,
    // Action", ..., "idState = 5") could give "99|77". A trailing "|" with nothing after it means
    // an empty string, not NULL.
    std::string Row(const std::string& columns, const std::string& table, const std::string& where)
    {
        ado::_RecordsetPtr rs = db->connection()->Execute("SELECT " + columns + " FROM " + table + " WHERE " + where);
        std::string out;
        if (rs->IsEOF())
            return "<no row>";
        for (long i = 0; i < rs->FieldCount(); ++i) {
            const ado::_variant_t v = rs->GetCollect(ado::_variant_t(static_cast<int>(i)));
            out += (i ? "|" : "") + (v.vt == ado::VT_NULL ? std::string("NULL") : v.ToString());
        }
        rs->Close();
        return out;
    }

    // Reads the first column of the first row as a drawing. When DrawingOf finds none, the test is
    // marked failed and an empty vector is returned in its place.
    std::vector<std::uint8_t> Blob(const std::string& sql)
    {
        ado::_RecordsetPtr rs = db->connection()->Execute(sql);
        auto drawing = tarnwick::DrawingOf(rs->GetCollect(ado::_variant_t(0)));
        EXPECT_TRUE(drawing.has_value()) << sql;
        return drawing.value_or(std::vector<std::uint8_t>{});
    }

    // Members are built in declaration order, so the shell scope exists before the database and
    // the model, and outlives both.
    ShellScope scope;
    std::unique_ptr<KelmDatabase> db;
    CTarnwickModel model;
    // Points at an element held in the model's list of document types; it is not owned here.
    CAWFDocumentType* docType = nullptr;
};

} // namespace

TEST_P(WorkflowDb, StateFirstSaveInsertsSecondUpdatesAndKeepsItsKeyColumns)
{
    // State number 2 of the chart's own document type.
    CAWFState* state = AddState(model, docType, 2, 0, 0);
    state->SetGenNewOperate(1);
    state->SetIsTakePrevState(1);
    state->SetDataAction(3);
    state->SetDataActionI(6);
    state->SetIdParentState(17);
    state->SetComment("Документ проведён");
    db->connection()->BeginTrans();
    // SaveToDB returns the row's idState; the first save inserts the row.
    const std::int32_t id = state->SaveToDB(db->connection());
    db->connection()->CommitTrans();
    EXPECT_NE(id, 1000);
    // On insert the columns the state does not own are written as zeros: Action and idCondition
    // are 0.
    EXPECT_EQ(Row("idState, Grp, Type, TypeDoc, State, Action, idCondition", "MainDocState", "TypeDoc = 70001"),
              std::to_string(id) + "|3|4|70001|2|0|0");
    // isHoleProcess and isPrevStateHole were never set, so they are written as 0.
    EXPECT_EQ(Row("GenNewOperate, isHoleProcess, isPrevStateHole, isTakePrevState, DataAction, DataActionI, "
                  "idParentState, Comment",
                  "MainDocState", "idState = " + std::to_string(id)),
              "1|0|0|1|3|6|17|Документ проведён");
    CAWFState back;
    // GraphInfo holds the element's archive. Loading it gives back the state's fields and the
    // document type name taken from docType.
    tarnwick::LoadElement(back, Blob("SELECT GraphInfo FROM MainDocState WHERE idState = " + std::to_string(id)));
    EXPECT_EQ(back.GetState(), 2);
    EXPECT_EQ(back.GetComment(), "Документ проведён");
    EXPECT_EQ(back.GetDocTypeName(), "Заказ");

    // Columns the state does not write are changed in the table, to check that the update leaves
    // them alone.
    db->Exec("UPDATE MainDocState SET Type = 99, Action = 77, idCondition = 5 WHERE idState = " + std::to_string(id));
    // An empty comment is stored as an empty string; the expected row ends in "|", not in "NULL".
    state->SetComment("");
    state->SetDataAction(1);
    // The second save finds the existing row and returns the same id; the count of 1 shows nothing
    // new was inserted.
    EXPECT_EQ(state->SaveToDB(db->connection()), id);
    EXPECT_EQ(db->Count("SELECT count(*) FROM MainDocState WHERE TypeDoc = 70001"), 1);
    EXPECT_EQ(Row("Type, Action, idCondition, DataAction, Comment", "MainDocState", "idState = " + std::to_string(id)),
              "99|77|5|1|");

    // Without a document type of its own the state takes the chart's.
    CAWFState* plain = AddState(model, nullptr, 3, 300, 0);
    // This save runs outside any explicit transaction and still gets a fresh idState.
    const std::int32_t second = plain->SaveToDB(db->connection());
    EXPECT_NE(second, id);
    EXPECT_EQ(Row("TypeDoc, State", "MainDocState", "idState = " + std::to_string(second)), "70001|3");

    // A foreign state is saved as a state of its own document type.
    CAWFDocumentType* other = model.GetDocType(70002, "Счёт");
    other->SetTypeDoc(70002);
    // The trailing true makes AddState create a CAWForeign. Its row keeps the chart's Grp 3 and
    // Type 4 but its own TypeDoc 70002.
    auto* foreign = static_cast<CAWForeign*>(AddState(model, other, 5, 600, 0, true));
    foreign->SetForeignValue2(4);
    const std::int32_t third = foreign->SaveToDB(db->connection());
    EXPECT_EQ(Row("Grp, Type, TypeDoc, State", "MainDocState", "idState = " + std::to_string(third)), "3|4|70002|5");
    CAWForeign foreignBack;
    // ForeignValue2 and the document type name come back from the foreign state's own archive
    // part.
    tarnwick::LoadElement(foreignBack,
                          Blob("SELECT GraphInfo FROM MainDocState WHERE idState = " + std::to_string(third)));
    EXPECT_EQ(foreignBack.GetForeignValue2(), 4);
    EXPECT_EQ(foreignBack.GetDocTypeName(), "Счёт");
}

TEST_P(WorkflowDb, MovesSaveTheirActionsWithTheMovesOwnNumber)
{
    CAWFState* s1 = AddState(model, docType, 1, 0, 0);
    CAWFState* s2 = AddState(model, docType, 2, 300, 0);
    CAWFState* s3 = AddState(model, docType, 3, 600, 0);
    s3->SetGenNewOperate(1);
    // m12 leads to s2, which has GenNewOperate 0. m13 leads to s3, which has GenNewOperate 1, so
    // only m13's NewTypeDoc of 7 reaches its row.
    CAWFLink* m12 = AddLink(model, s1, s2);
    m12->SetNewTypeDoc(7); // the target creates nothing: stored as 0
    // A negative link state is written as 0 in the row (see the expected LinkState).
    m12->SetLinkState(-3);
    m12->SetIsPartialProc(1);
    // The script is trimmed to "a" before it is encoded, so the row holds
    // EncodeFormulaScript("a").
    m12->SetFormulaScript(" a ");
    // The single quotes are stored as written in name_template.
    m12->SetNameTemplate("Шаблон 'один'");
    CAWFLink* m13 = AddLink(model, s1, s3);
    m13->SetNewTypeDoc(7);
    std::string script;
    for (int i = 0; i < 120; ++i)
        script += "ы;";
    m13->SetFormulaScript(script); // 240 characters, 480 bytes
    // 240 + 30 = 270 characters, or 480 + 30 = 510 bytes in UTF-8; this is the value m13 is saved
    // with.
    script += std::string(30, 'q');
    m13->SetFormulaScript(script);
    // A loop on s2 is saved as a move from state 2 to state 2.
    CAWFCircleLink* loop = AddLoop(model, s2);
    // The fourth argument is the order: it gives OrderAction 1 and the "(1)" suffix of the
    // action's name. Action 12 has no catalogue row.
    CAWFAction* a10 = AddAction(model, 10, "Провести", 1, 100, 200);
    a10->SetTypeAction(1);
    CAWFAction* a12 = AddAction(model, 12, "Нет в каталоге", 2, 200, 200);
    AddLink(model, a10, m12);
    AddLink(model, a12, m12);

    db->connection()->BeginTrans();
    // All three saves share one transaction. The saves return no move id, so the id is looked up
    // by the move's states below.
    m12->SaveToDB(db->connection());
    m13->SaveToDB(db->connection());
    loop->SaveToDB(db->connection());
    db->connection()->CommitTrans();

    const std::string idMove = db->Value("SELECT idMove FROM MainDocMove WHERE TypeDoc = 70001 AND NewState = 2 AND State = 1");
    EXPECT_NE(idMove, "1000");
    // NewTypeDoc is 0 because s2 creates nothing. NewGrp comes from the chart, and NewType is left
    // NULL.
    EXPECT_EQ(Row("Grp, Type, TypeDoc, State, NewGrp, NewType, NewTypeDoc, NewState, LinkState, isPartialProc, "
                  "name_template",
                  "MainDocMove", "idMove = " + idMove),
              "3|4|70001|1|3|NULL|0|2|0|1|Шаблон 'один'");
    // The row's values are worked out from the link, which keeps its own.
    EXPECT_EQ(m12->GetNewTypeDoc(), 7);
    EXPECT_EQ(m12->GetLinkState(), -3);
    EXPECT_EQ(m12->GetFormulaScript(), " a ");
    // The row holds the encoded, trimmed script, while the link keeps " a ".
    EXPECT_EQ(db->Value("SELECT FormulaScript FROM MainDocMove WHERE idMove = " + idMove), std::string("\x01 a"));

    const std::string longScript =
        db->Value("SELECT FormulaScript FROM MainDocMove WHERE TypeDoc = 70001 AND State = 1 AND NewState = 3");
    // Decoding the stored value gives back all 270 characters.
    EXPECT_EQ(tarnwick::DecodeFormulaScript(longScript), script);
    EXPECT_EQ(db->Value("SELECT NewTypeDoc FROM MainDocMove WHERE TypeDoc = 70001 AND State = 1 AND NewState = 3"),
              "7");
    EXPECT_EQ(db->Count("SELECT count(*) FROM MainDocMove WHERE TypeDoc = 70001 AND State = 2 AND NewState = 2"), 1);

    // Each action row carries the move's idMove and the move target's group and state (3 and 2).
    // ActionGrp 3 comes from the catalogue row of action 10.
    EXPECT_EQ(Row("idMove, ActionGrp, TypeAction, OrderAction, NewGrp, NewState", "MainDocAction", "Action = 10"),
              idMove + "|3|1|1|3|2");
    // Action 12 has no catalogue row: ActionGrp is 0, TypeAction keeps its default of 0, and
    // OrderAction is 2.
    EXPECT_EQ(Row("idMove, ActionGrp, TypeAction, OrderAction", "MainDocAction", "Action = 12"), idMove + "|0|0|2");
    CAWFAction back;
    tarnwick::LoadElement(back, Blob("SELECT GraphInfo FROM MainDocAction WHERE Action = 10"));
    EXPECT_EQ(back.GetActionId(), 10);
    EXPECT_EQ(back.GetActionName(), "Провести(1)");

    // A second save finds the rows and keeps the columns it does not write.
    db->Exec("UPDATE MainDocMove SET NewType = 5 WHERE idMove = " + idMove);
    // idMove is changed in the table as well; the next save writes it back, while ActionGrp 55
    // survives.
    db->Exec("UPDATE MainDocAction SET ActionGrp = 55, idMove = 999 WHERE Action = 10");
    m12->SetMoveOptions(12);
    a10->SetOrder(4);
    // Saving the move saves its actions too: a10's new order of 4 reaches its row, and no row is
    // added (3 moves, 2 actions).
    m12->SaveToDB(db->connection());
    EXPECT_EQ(db->Count("SELECT count(*) FROM MainDocMove WHERE TypeDoc = 70001"), 3);
    EXPECT_EQ(db->Count("SELECT count(*) FROM MainDocAction"), 2);
    // NewType 5 was not written by the save, while MoveOptions 12 was.
    EXPECT_EQ(Row("NewType, MoveOptions", "MainDocMove", "idMove = " + idMove), "5|12");
    EXPECT_EQ(Row("idMove, ActionGrp, OrderAction", "MainDocAction", "Action = 10"), idMove + "|55|4");
}

TEST_P(WorkflowDb, DocumentTypeRowIsInsertedThenUpdated)
{
    // A defState of -1 is stored as -1.
    docType->SetDefState(-1);
    docType->SetDocTypeOptions(5);
    // The first save inserts the row with the chart's Grp 3 and Type 4.
    docType->SaveToDB(db->connection());
    EXPECT_EQ(Row("Grp, Type, defState, DocTypeOptions", "MainDocType", "TypeDoc = 70001"), "3|4|-1|5");
    docType->SetDefState(2);
    // The second save updates the same row: DocTypeOptions keeps 5 and the count stays 1.
    docType->SaveToDB(db->connection());
    EXPECT_EQ(Row("defState, DocTypeOptions", "MainDocType", "TypeDoc = 70001"), "2|5");
    EXPECT_EQ(db->Count("SELECT count(*) FROM MainDocType"), 1);

    // The element of another document type leaves the chart's row alone.
    CAWFDocumentType* other = model.GetDocType(70002, "Счёт");
    other->SetTypeDoc(70002);
    other->SetDefState(9);
    // The count staying at 1 shows that no row is inserted for 70002 either.
    other->SaveToDB(db->connection());
    EXPECT_EQ(Row("defState", "MainDocType", "TypeDoc = 70001"), "2");
    EXPECT_EQ(db->Count("SELECT count(*) FROM MainDocType"), 1);
}

TEST_P(WorkflowDb, DocumentTypesAndNamesFromTheCatalogue)
{
    // With a MainDocType row for 70002 present, GetDocType fills the new element's number,
    // defState and options from it.
    db->Exec("INSERT INTO MainDocType(Grp, Type, TypeDoc, defState, DocTypeOptions) VALUES (3, 4, 70002, 3, 8)");
    CAWFDocumentType* other = model.GetDocType(70002, "Счёт");
    EXPECT_EQ(other->GetTypeDoc(), 70002);
    EXPECT_EQ(other->GetDefState(), 3);
    EXPECT_EQ(other->GetDocTypeOptions(), 8);
    // Elements are looked up by number: a different name still returns the same element.
    EXPECT_EQ(model.GetDocType(70002, "другое"), other);
    // Two elements: 70001 from the fixture and 70002.
    EXPECT_EQ(model.DocTypes().size(), 2u);
    EXPECT_EQ(model.GetKey(), 70001); // the chart keeps its own document type
    CAWFDocumentType* unknown = model.GetDocType(70003, "Без строки");
    // A number with no rows gets TypeDoc -1 and defState -1.
    EXPECT_EQ(unknown->GetTypeDoc(), -1);
    EXPECT_EQ(unknown->GetDefState(), -1);

    EXPECT_EQ(model.GetNameDoc(70002), "Счёт");
    // A number missing from the catalogue gives "(null)".
    EXPECT_EQ(model.GetNameDoc(12345), "(null)");
    EXPECT_EQ(model.GetNameState(2), "Проведен");
    EXPECT_EQ(model.GetNameAction(10), "Провести");
    db->Exec("DROP TABLE ProdDocAction");
    // With the table gone the lookup fails: the name is "(error)" and one message goes to the
    // shell.
    EXPECT_EQ(model.GetNameAction(10), "(error)");
    EXPECT_EQ(scope.shell.messages.size(), 1u);

    CTarnwickModel unbound;
    // A model built fresh, with nothing set on it, answers "?".
    EXPECT_EQ(unbound.GetNameDoc(70001), "?");
}

TEST_P(WorkflowDb, CreatedDocumentTypesLabelFollowsTheMoves)
{
    CAWFState* target = AddState(model, docType, 4, 600, 0);
    target->SetGenNewOperate(1);
    // Type 9 appears twice, but the label lists each created type once, in the order first met,
    // joined by ";\n".
    const std::int32_t created[] = {9, 7, 9};
    for (std::int32_t typeDoc : created) {
        CAWFState* from = AddState(model, docType, 1, 0, 0);
        AddLink(model, from, target)->SetNewTypeDoc(typeDoc);
    }
    AddLink(model, target, AddState(model, docType, 5, 900, 0))->SetNewTypeDoc(70002); // outgoing: not listed
    // Rebuilds the "DocType" label from the incoming moves' NewTypeDoc names in the catalogue.
    target->UpdateDocTypeNames();
    EXPECT_EQ(target->GetChildText("DocType"), "Накладная;\nАкт");
}

// Each test runs once on SQLite and once on PostgreSQL, named by EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, WorkflowDb, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return EngineName(info.param); });
