/*
 * Implements the scripted shell's answers and the chart-building and query helpers that the
 * workflow chart tests share. Each question method records the question text, then takes the next
 * answer from the front of its queue, so tests queue answers in the order the questions come. The
 * Add helpers make an element, give it its symbol, data and place, and append it to the model.
 * Links join the ports of components built beforehand, and QueryRows and CountOf read results back
 * for assertions.
 */
#include "tests/charts/workflow_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace wft {

bool ScriptedShell::AskYesNo(const std::string& text)
{
    // Recorded before the queue is checked, so an unscripted question still shows in questions.
    questions.push_back(text);
    // With no answer left, the test is marked failed but goes on, getting false here.
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << text;
        return false;
    }
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

int ScriptedShell::AskYesNoCancel(const std::string& text)
{
    questions.push_back(text);
    if (threeWay.empty()) {
        ADD_FAILURE() << "unexpected question: " << text;
        return tarnwick::IDCANCEL;
    }
    const int answer = threeWay.front();
    threeWay.pop_front();
    return answer;
}

void ScriptedShell::Message(const std::string& text, const std::string&, tarnwick::ChartIcon)
{
    messages.push_back(text);
}

CAWFState* AddState(CTarnwickModel& model, CAWFDocumentType* docType, std::int16_t state, int x, int y, bool foreign)
{
    // A foreign state is built empty and given its document type afterwards.
    CAWFState* s = foreign ? new CAWForeign : new CAWFState(docType, state);
    if (foreign)
        s->SetDocumentType(docType);
    tarnwick::LoadChartSymbol(*s, tarnwick::IDR_SYMBOL_STATE);
    // Without a document type both names are empty; the label is the state number and a colon, so
    // state 7 reads "7:".
    s->SetData(state, docType ? docType->GetNameDoc() : "", std::to_string(state) + ":",
               docType ? docType->GetNameDoc() : "");
    s->MoveTo(x, y);
    model.AppendComponent(s);
    return s;
}

CAWFAction* AddAction(CTarnwickModel& model, std::int32_t id, const std::string& name, std::uint16_t order, int x,
                      int y)
{
    auto* a = new CAWFAction;
    tarnwick::LoadChartSymbol(*a, tarnwick::IDR_SYMBOL_ACTION);
    a->SetActionName(id, name, 0, order);
    a->MoveTo(x, y);
    model.AppendComponent(a);
    return a;
}

CAWFLink* AddLink(CTarnwickModel& model, CODComponent* from, CODComponent* to)
{
    const CODRef<CAWFLink> link = MakeODRef<CAWFLink>();
    link->SetupLink(from->GetPort(), to->GetPort());
    model.AppendComponent(link.get());
    return link.get();
}

CAWFCircleLink* AddLoop(CTarnwickModel& model, CAWFState* state)
{
    const CODRef<CAWFCircleLink> loop = MakeODRef<CAWFCircleLink>();
    // Both ends use the same port, making a loop on one state.
    loop->SetupLink(state->GetPort(), state->GetPort());
    model.AppendComponent(loop.get());
    loop->Route();
    return loop.get();
}

namespace {

std::string cell(const ado::_variant_t& v)
{
    if (v.vt == ado::VT_NULL)
        return "NULL";
    if (v.vt == (ado::VT_ARRAY | ado::VT_UI1)) {
        const std::vector<std::uint8_t> bytes = v.ToBytes();
        std::uint32_t hash = 2166136261u;
        // Folds every byte into a 32-bit hash, so equal blobs give equal text.
        for (std::uint8_t b : bytes)
            hash = (hash ^ b) * 16777619u;
        return "blob" + std::to_string(bytes.size()) + ":" + std::to_string(hash);
    }
    return v.ToString();
}

} // namespace

std::vector<std::string> QueryRows(const ado::_ConnectionPtr& connection, const std::string& sql)
{
    std::vector<std::string> rows;
    ado::_RecordsetPtr rs = connection->Execute(sql);
    for (; !rs->IsEOF(); rs->MoveNext()) {
        std::string row;
        for (long i = 0; i < rs->FieldCount(); ++i)
            row += (i ? "|" : "") + cell(rs->GetCollect(ado::_variant_t(static_cast<int>(i))));
        rows.push_back(row);
    }
    rs->Close();
    return rows;
}

int CountOf(CODModel& model, const CRuntimeClass* cls)
{
    int n = 0;
    for (CODComponent* c : *model.GetComponents())
        if (c->GetRuntimeClass() == cls)
            ++n;
    return n;
}

} // namespace wft
