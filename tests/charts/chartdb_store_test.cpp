// The stores' reads and writes for the editor's trees, pages and dialogs, and
// the department tables, on both engines: the rows each hands on, the rows it
// leaves out, and what its writes leave behind.
#include "charts/documents/core/chartstore.h"
#include "charts/documents/core/deptstore.h"

#include "tests/charts/workflow_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace wft;
using tarnwick::ChartStore;
using tarnwick::DepartmentStore;

namespace {

// Each test runs once per engine on a fresh database named "stores", filled from the
// chartdb_chart.sql fixture, so every test starts from the same rows. Only PostgreSQL runs pass
// through KELM_REQUIRE_PG.
class StoreDb : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        if (GetParam() == Engine::PostgreSQL)
            KELM_REQUIRE_PG();
        db = std::make_unique<KelmDatabase>(GetParam(), "stores");
        // The fixture lines go in before any test body. The expectations below rest on its charts
        // for types 70001 and 70002, its catalogue for group 3 and its firm 1.
        db->ExecLines(std::filesystem::path(WORKFLOW_FIXTURES) / "chartdb_chart.sql");
    }

    // Each result row comes back as one string. As the expectations show, columns are joined by
    // '|' and a NULL reads as "NULL", e.g. "3|4|NULL|0".
    std::vector<std::string> Rows(const std::string& sql) { return QueryRows(db->connection(), sql); }
    // Parses the query's single value with std::stoi, which throws on a non-number. It is used for
    // keys the database assigns, which the test must not hard-code.
    std::int32_t Id(const std::string& sql) { return std::stoi(db->Value(sql)); }
    ChartStore Charts() { return ChartStore(db->connection()); }
    DepartmentStore Departments() { return DepartmentStore(db->connection()); }

    std::unique_ptr<KelmDatabase> db;
};

using Pairs = std::vector<std::pair<std::string, std::int32_t>>;

TEST_P(StoreDb, TheTreeAndTheDialogsReadTheChartsRowsBesideTheCatalogue)
{
    // Types 70003 and the nameless 70004 belong to operation 4 of group 3 but have no chart, and
    // 70005 is in group 5. The update gives the fixture's 70001 the operation name that
    // ReadMovesInto must hand on.
    db->Exec("INSERT INTO ProdDocType(TypeDoc, Type, Grp, NameDoc) VALUES (70003, 4, 3, 'Накладная')");
    db->Exec("INSERT INTO ProdDocType(TypeDoc, Type, Grp) VALUES (70004, 4, 3)");
    db->Exec("INSERT INTO ProdDocType(TypeDoc, Type, Grp, NameDoc) VALUES (70005, 4, 5, 'Чужая')");
    db->Exec("UPDATE ProdDocType SET NameOperate = 'Заказы' WHERE TypeDoc = 70001");

    std::vector<std::string> filed;
    // Only types filed on a chart come through: 70003 and 70004 share group 3 yet are absent. The
    // rows are sorted because only the set is checked.
    Charts().ReadGroupDocTypes(3, [&](const tarnwick::GroupDocTypeRow& row) {
        filed.push_back(std::to_string(row.grp) + "/" + std::to_string(row.type) + " " + row.name + " " +
                        std::to_string(row.typeDoc));
    });
    std::sort(filed.begin(), filed.end());
    EXPECT_EQ(filed, (std::vector<std::string>{"3/4 Заказ 70001", "3/5 Счёт 70002"}));
    // Group 5 has the catalogue type 70005 but nothing filed, so the callback must never run.
    Charts().ReadGroupDocTypes(5, [&](const auto&) { ADD_FAILURE() << "group 5 files no document type"; });

    // Unfiled: of the operation and group asked, NULL names as "".
    Pairs unfiled;
    // Of operation 4 in group 3, 70001 is filed and 70005 is in another group, so only 70003 and
    // 70004 remain. Pairs sort by name first, so 70004's empty name comes first.
    Charts().ReadUnfiledDocTypes(4, 3, [&](const std::string& name, std::int32_t typeDoc) {
        unfiled.emplace_back(name, typeDoc);
    });
    std::sort(unfiled.begin(), unfiled.end());
    EXPECT_EQ(unfiled, (Pairs{{"", 70004}, {"Накладная", 70003}}));

    // The states without a row on the chart, by number.
    std::vector<std::pair<std::int16_t, std::string>> off;
    Charts().ReadStatesOffChart(3, 70002, [&](std::int16_t state, const std::string& name) {
        off.emplace_back(state, name);
    });
    // The result is compared unsorted, so the store's own order by state number is part of the
    // check.
    EXPECT_EQ(off, (std::vector<std::pair<std::int16_t, std::string>>{{3, "Закрыт"}, {4, "Архив"}}));

    // The moves that make a document of another type: not the chart's own.
    std::vector<std::string> sources;
    // 70001 yields nothing, so the single expected line also proves that a chart's own moves are
    // left out. The source of 70002 is 70001, carrying the operation name set above and the
    // group's full name.
    for (std::int32_t typeDoc : {70002, 70001})
        Charts().ReadMovesInto(typeDoc, [&](const tarnwick::MoveSourceRow& row) {
            sources.push_back(std::to_string(typeDoc) + " <- " + std::to_string(row.grp) + "/" +
                              std::to_string(row.type) + " " + std::to_string(row.typeDoc) + " " + row.nameDoc + " " +
                              row.nameOperate + " " + row.fullNameGrp);
        });
    EXPECT_EQ(sources, (std::vector<std::string>{"70002 <- 3/4 70001 Заказ Заказы Продажи и расчёты"}));
}

TEST_P(StoreDb, ThePagesReadAChartsStatesMovesAndActions)
{
    Pairs numbers, ids;
    Charts().ReadChartStateNumbers(70001, [&](const std::string& name, std::int32_t state) {
        numbers.emplace_back(name, state);
    });
    Charts().ReadChartStateIds(70001, [&](const std::string& name, std::int32_t id) { ids.emplace_back(name, id); });
    std::sort(numbers.begin(), numbers.end(), [](auto& a, auto& b) { return a.second < b.second; });
    EXPECT_EQ(numbers, (Pairs{{"Введен", 1}, {"Проведен", 2}, {"Закрыт", 3}}));
    std::sort(ids.begin(), ids.end());
    // The expected ids are looked up per state because idState values come from the database, not
    // from the test.
    Pairs expected;
    for (const auto& [name, state] : numbers)
        expected.emplace_back(
            name, Id("SELECT idState FROM MainDocState WHERE TypeDoc = 70001 AND State = " + std::to_string(state)));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);

    // A move by its ends and its chart's keys; any key that differs finds none.
    const std::int32_t move = Id("SELECT idMove FROM MainDocMove WHERE TypeDoc = 70001 AND State = 2 AND NewState = 3");
    // Each tuple below changes one key of this move: the document type, the direction, the
    // operation type, the group. Each must find nothing.
    EXPECT_EQ(Charts().FindMoveId(70001, 2, 3, 4, 3), move);
    for (auto [typeDoc, state, newState, type, grp] : {std::tuple{70002, 2, 3, 4, 3}, std::tuple{70001, 3, 2, 4, 3},
                                                       std::tuple{70001, 2, 3, 5, 3}, std::tuple{70001, 2, 3, 4, 7}})
        EXPECT_EQ(Charts().FindMoveId(typeDoc, state, newState, type, grp), std::nullopt)
            << typeDoc << " " << state << "->" << newState << " " << type << " " << grp;

    // A set action reads back as stored and the fixture's state 1 reads 0. A missing state (4) or
    // a type without a chart (70003) gives nullopt, so "no row" stays apart from a zero action.
    db->Exec("UPDATE MainDocState SET Action = 1280 WHERE TypeDoc = 70001 AND State = 2");
    EXPECT_EQ(Charts().ReadStateAction(70001, 2), 1280);
    EXPECT_EQ(Charts().ReadStateAction(70001, 1), 0);
    EXPECT_EQ(Charts().ReadStateAction(70001, 4), std::nullopt);
    EXPECT_EQ(Charts().ReadStateAction(70003, 2), std::nullopt);
}

TEST_P(StoreDb, FilingADocumentTypeAndDeletingItsChartTouchOnlyItsRows)
{
    // Snapshots every row of 70002 in the four chart tables, plus its drawing rows. Each row is
    // prefixed by its table so equal rows of different tables stay apart; comparing before and
    // after shows the deletes reached no other chart.
    const auto other = [&] {
        std::vector<std::string> rows;
        for (const char* table : {"MainDocType", "MainDocState", "MainDocMove", "MainDocAction"})
            for (const std::string& row : Rows(std::string("SELECT * FROM ") + table + " WHERE TypeDoc = 70002"))
                rows.push_back(table + (" " + row));
        for (const std::string& row : Rows("SELECT Grp, Type FROM MainDocGraphic WHERE Type = 70002"))
            rows.push_back(row);
        return rows;
    };
    const std::vector<std::string> before = other();

    // The new row takes group 3 and operation 4, no default state and options 0; the call returns
    // 1.
    EXPECT_EQ(Charts().AddDocTypeRow(70003, 3, 4), 1);
    EXPECT_EQ(Rows("SELECT Grp, Type, defState, DocTypeOptions FROM MainDocType WHERE TypeDoc = 70003"),
              (std::vector<std::string>{"3|4|NULL|0"}));
    // A document type filed already: the key refuses it and nothing changes.
    EXPECT_THROW(Charts().AddDocTypeRow(70001, 3, 4), ado::_com_error);

    // Every row of 70001 in the four tables and its drawing go. 70003, filed just above, and all
    // of 70002 stay.
    Charts().DeleteChart(3, 70001);
    for (const char* table : {"MainDocType", "MainDocState", "MainDocMove", "MainDocAction"})
        EXPECT_EQ(db->Count(std::string("SELECT count(*) FROM ") + table + " WHERE TypeDoc = 70001"), 0) << table;
    EXPECT_EQ(db->Count("SELECT count(*) FROM MainDocGraphic WHERE Type = 70001"), 0);
    EXPECT_EQ(db->Count("SELECT count(*) FROM MainDocType WHERE TypeDoc = 70003"), 1);
    EXPECT_EQ(other(), before);

    // Its archived drawing goes by the group given, as the tree knows it.
    db->Exec("INSERT INTO MainDocGraphic(Grp, Type) VALUES (4, 70002)");
    // The drawing row of group 4 goes and the fixture's group-3 row stays, yet every state of
    // 70002 is removed: the group narrows only the drawing delete.
    Charts().DeleteChart(4, 70002);
    EXPECT_EQ(Rows("SELECT Grp, Type FROM MainDocGraphic WHERE Type = 70002"), (std::vector<std::string>{"3|70002"}));
    EXPECT_EQ(db->Count("SELECT count(*) FROM MainDocState WHERE TypeDoc = 70002"), 0);
}

TEST_P(StoreDb, TheDepartmentTreeReadsFirmsWithLiveDepartmentsAndTheirTopLevel)
{
    // Firm 2 has only a deleted department, firm 3 a nameless one and Склад, firm 4 only a level-1
    // department, and firm 5 none.
    db->Exec("INSERT INTO setup(id_firm, name) VALUES (2, 'Ромашка')");
    db->Exec("INSERT INTO setup(id_firm, name) VALUES (3, 'alpha')");
    db->Exec("INSERT INTO setup(id_firm, name) VALUES (4, 'Beta')");
    db->Exec("INSERT INTO setup(id_firm, name) VALUES (5, 'Без отделов')");
    db->Exec("INSERT INTO struct_gr(id_firm, struct_code, struct_name, struct_lev, flag_deleted, sort) "
             "VALUES (2, 1, 'Снят', 0, 1, 1)");
    db->Exec("INSERT INTO struct_gr(id_firm, struct_lev, sort) VALUES (3, 0, 2)");
    db->Exec("INSERT INTO struct_gr(id_firm, struct_code, struct_name, struct_lev, sort) "
             "VALUES (3, 7, 'Склад', 0, 1)");
    db->Exec("INSERT INTO struct_gr(id_firm, struct_code, struct_name, struct_lev, sort) "
             "VALUES (4, 1, 'Цех', 1, 1)");

    // Ordered by name without regard to case; Russian's collation puts its
    // own letters first, SQLite's puts them after the Latin ones.
    Pairs firms;
    // Firms 2 and 5 are left out. Firm 4 is listed though its only department is below the top
    // level, so a firm needs only a live department at some level.
    Departments().ReadFirms([&](std::int32_t firm, const std::string& name) { firms.emplace_back(name, firm); });
    Pairs expected{{"alpha", 3}, {"Beta", 4}};
    expected.insert(GetParam() == Engine::PostgreSQL ? expected.begin() : expected.end(), {"ООО \"Кельм\"", 1});
    EXPECT_EQ(firms, expected);

    std::vector<std::string> top;
    // Results keep the loop's firm order. Firms 2 and 4 add nothing. Firm 3's rows follow the sort
    // column, and the row inserted without code or name reads as code -1 with an empty name.
    for (std::int32_t firm : {1, 3, 2, 4})
        Departments().ReadTopDepartments(firm, [&](const tarnwick::DepartmentRow& row) {
            top.push_back(std::to_string(firm) + ": " + std::to_string(row.code) + " " + row.name);
        });
    EXPECT_EQ(top, (std::vector<std::string>{"1: 1 Дирекция", "3: 7 Склад", "3: -1 "}));
}

TEST_P(StoreDb, ADepartmentChartReadsItsFirmsRowsAndKeepsOneStoredChart)
{
    db->Exec("INSERT INTO struct_gr(id_firm, struct_code, struct_parent, struct_name, struct_lev, flag_deleted, sort) "
             "VALUES (1, 4, 1, 'Снят', 1, 1, 0)");
    db->Exec("INSERT INTO struct_gr(id_firm, struct_lev, sort) VALUES (1, 1, 9)");
    std::vector<std::string> departments;
    Departments().ReadDepartments(1, [&](const tarnwick::DepartmentRow& row) {
        departments.push_back(std::to_string(row.code) + "<" + std::to_string(row.parent) + " " + row.name);
    });
    // All levels come, in sort order. The deleted row is missing, and the uncoded row, sort 9,
    // ends the list as -1 with parent -1.
    EXPECT_EQ(departments,
              (std::vector<std::string>{"1<0 Дирекция", "2<1 Бухгалтерия", "3<1 Отдел продаж", "-1<-1 "}));
    Departments().ReadDepartments(2, [&](const auto&) { ADD_FAILURE() << "firm 2 has no departments"; });

    // Firm 1 has no stored chart yet. The bytes include 0 and 255 to check that the column keeps
    // binary data as written.
    EXPECT_EQ(Departments().ReadChart(1), std::nullopt);
    Departments().WriteChart(1, {1, 2, 3, 0, 255});
    EXPECT_EQ(Departments().ReadChart(1), (std::vector<std::uint8_t>{1, 2, 3, 0, 255}));
    // Writing firm 1 again replaces its chart rather than adding a row, so two firms leave exactly
    // two rows.
    Departments().WriteChart(1, {9});
    Departments().WriteChart(6, {6, 6});
    EXPECT_EQ(Departments().ReadChart(1), (std::vector<std::uint8_t>{9}));
    EXPECT_EQ(Departments().ReadChart(6), (std::vector<std::uint8_t>{6, 6}));
    EXPECT_EQ(db->Count("SELECT count(*) FROM struct_gr_firm"), 2);

    // A row without a chart in it reads as none.
    db->Exec("INSERT INTO struct_gr_firm(id_firm, graph) VALUES (7, NULL)");
    EXPECT_EQ(Departments().ReadChart(7), std::nullopt);
}

// Each test is instantiated for both engines and named by EngineName of its engine.
INSTANTIATE_TEST_SUITE_P(Engines, StoreDb, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return EngineName(info.param); });

} // namespace
