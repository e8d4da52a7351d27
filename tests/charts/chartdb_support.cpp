/*
 * Helpers that prepare the chart tests. LoadSchema runs each statement of the engine's schema file
 * on a connection. FillCatalogue adds numbered states and actions for one group to the catalogue
 * tables. BuildChart draws a chart in a CTarnwickModel: states on a grid, moves from each state to
 * the states after it, and actions tied to each move. BuildChart numbers its actions the way
 * FillCatalogue does, so a chart built for a group refers to that group's catalogue actions.
 */
#include "tests/charts/chartdb_support.h"

#include "charts/elements/core/chartsymbols.h"
#include "tests/common/kelmschema.h"

namespace chartdb {

void LoadSchema(const ado::_ConnectionPtr& connection, bool postgres, const std::string& sourceDir)
{
    using kelm::test::Engine;
    for (const std::string& statement :
         kelm::test::SqlFileStatements(kelm::test::SchemaFile(sourceDir, postgres ? Engine::PostgreSQL : Engine::SQLite)))
        connection->Execute(statement);
}

// Action numbers are grp * 100000 + i; group 3, action 2 gives 300002. Zero or negative counts
// insert nothing.
void FillCatalogue(const ado::_ConnectionPtr& connection, int grp, int states, int actions)
{
    for (int i = 1; i <= states; ++i)
        connection->Execute("INSERT INTO ProdDocState(Grp, State, NameState) VALUES (" + std::to_string(grp) + ", " +
                            std::to_string(i) + ", 'Состояние " + std::to_string(i) + "')");
    for (int i = 1; i <= actions; ++i)
        connection->Execute("INSERT INTO ProdDocAction(Action, NameAction, Grp) VALUES (" +
                            std::to_string(grp * 100000 + i) + ", 'Действие " + std::to_string(i) + "', " +
                            std::to_string(grp) + ")");
}

void BuildChart(CTarnwickModel& model, int grp, int type, int typeDoc, int states, int movesPerState,
                int actionsPerMove)
{
    model.SetOperation(static_cast<std::int16_t>(grp), static_cast<std::int16_t>(type));
    model.SetKey(typeDoc);
    auto* docType = new CAWFDocumentType(typeDoc, "Документ");
    model.AddDocType(docType);

    std::vector<CAWFState*> made;
    for (int i = 1; i <= states; ++i) {
        auto* s = new CAWFState(docType, static_cast<std::int16_t>(i));
        tarnwick::LoadChartSymbol(*s, tarnwick::IDR_SYMBOL_STATE);
        s->SetData(static_cast<std::int16_t>(i), "Документ", std::to_string(i) + ":", "Документ");
        // Forty states to a row, 250 apart, with rows 200 apart: state 41 sits at (250, 200) and
        // state 40 at (0, 200).
        s->MoveTo((i % 40) * 250, (i / 40) * 200);
        model.AppendComponent(s);
        made.push_back(s);
    }
    // Moves go from state i to (i + k) % states. With 3 states and k = 3 the target is the state
    // itself, so that move is skipped.
    for (int i = 0; i < states; ++i)
        for (int k = 1; k <= movesPerState; ++k) {
            CAWFState* from = made[static_cast<std::size_t>(i)];
            CAWFState* to = made[static_cast<std::size_t>((i + k) % states)];
            if (from == to)
                continue;
            const CODRef<CAWFLink> link = MakeODRef<CAWFLink>();
            link->SetupLink(from->GetPort(), to->GetPort());
            model.AppendComponent(link.get());
            for (int a = 1; a <= actionsPerMove; ++a) {
                auto* action = new CAWFAction;
                tarnwick::LoadChartSymbol(*action, tarnwick::IDR_SYMBOL_ACTION);
                action->SetActionName(grp * 100000 + a, "Действие", 0, static_cast<std::uint16_t>(a));
                action->MoveTo(from->GetOrigin().x + 40 * k, from->GetOrigin().y + 100);
                model.AppendComponent(action);
                const CODRef<CAWFLink> tie = MakeODRef<CAWFLink>();
                tie->SetupLink(link->GetPort(), action->GetPort());
                model.AppendComponent(tie.get());
            }
        }
}

} // namespace chartdb
