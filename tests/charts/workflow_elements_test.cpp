// The workflow chart's elements without a database: their archives, the
// chart file, connection rules, routing, validation and delete cascades.
#include "tests/charts/workflow_support.h"

#include "charts/documents/core/chartsave.h"
#include "charts/documents/ui/basediagramdoc.h"
#include "diagram/odcommand.h"
#include "diagram/odcontroller.h"
#include "diagram/odviewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

using namespace wft;
using tarnwick::IDR_SYMBOL_STATE;
using tarnwick::LoadChartSymbol;

namespace {

// Marker written after an element's bytes; LoadUpToSentinel must read exactly this value next.
const std::int32_t kSentinel = 0x5EA1AB1E;

// The library's part of a state's archive, then what the caller writes, then
// a sentinel; loading it must stop exactly at the sentinel.
template <class Writer>
std::vector<std::uint8_t> ElementBytes(CODComponent& libraryPart, Writer own)
{
    // Builds an archive as a stored element would look. The qualified CODComponent::Serialize call
    // writes only the library's part, whatever the element's own override does.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        libraryPart.CODComponent::Serialize(ar);
        own(ar);
        ar << kSentinel;
        // The archive is closed inside the inner scope, so its buffered bytes reach the memory
        // file before Detach takes them.
        ar.Close();
    }
    return file.Detach();
}

// Runs the element's full Serialize, which reads the library part and then its own part. If it
// reads too few or too many bytes, the next int32 is not the marker.
void LoadUpToSentinel(CObject& element, const std::vector<std::uint8_t>& bytes)
{
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    element.Serialize(ar);
    std::int32_t sentinel = 0;
    ar >> sentinel;
    EXPECT_EQ(sentinel, kSentinel) << "the element read a different number of bytes";
}

// Writes n 32-bit zeros, 4n bytes in all; n = 10 gives the 40-byte reserved block the elements
// store.
void WriteZeros(CArchive& ar, int n)
{
    for (int i = 0; i < n; ++i)
        ar << std::int32_t{0};
}


} // namespace

// ---------------------------------------------------------------- archives

TEST(WorkflowArchive, StateLoadsEverySchema)
{
    // One case for each schema number a stored state may carry.
    struct Case {
        std::int32_t schema;
        int trailing;          // 32-bit values after Comment
        bool newFields;        // DataAction, DataActionI, idParentState written
        bool nameString;       // DocTypeName written
        std::int32_t dataAction;
        std::string docTypeName;
    };
    // Schemas 0 and 1 carry 12 values after the comment. Schema 2 adds DataAction, DataActionI and
    // idParentState. Schema 3 adds the name string too. With schema 7 the archive ends after the
    // comment.
    const Case cases[] = {
        {0, 12, false, false, 0, ""},
        {1, 12, false, false, 0, ""},
        {2, 0, true, false, 6, "Накладная"},   // the name comes from the "DocType" label
        {3, 0, true, true, 6, "Счёт"},
        {7, 0, false, false, 0, ""},            // unknown schema: nothing more is read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("schema " + std::to_string(c.schema));
        CAWFState proto;
        LoadChartSymbol(proto, IDR_SYMBOL_STATE);
        proto.SetDocTypeLabel("Накладная");
        const auto bytes = ElementBytes(proto, [&](CArchive& ar) {
            // The common prefix: schema, state as int16, then GenNewOperate 1, isHoleProcess 0,
            // isPrevStateHole 1, isTakePrevState 0, and the comment. This is the order statePart
            // uses further down.
            ar << c.schema << std::int16_t{4} << std::int32_t{1} << std::int32_t{0} << std::int32_t{1}
               << std::int32_t{0} << std::string("комментарий");
            // These -1 values are read past: DataAction and idParentState stay 0 for schemas 0 and
            // 1.
            for (int i = 0; i < c.trailing; ++i)
                ar << std::int32_t{-1};
            if (c.newFields)
                ar << std::int32_t{6} << std::int32_t{5} << std::int32_t{77};
            if (c.nameString)
                ar << std::string("Счёт");
        });
        // The "DocType" label belongs to the library part, so it reads "Накладная" for every
        // schema, even when schema 3 stores "Счёт" as the name.
        CAWFState state;
        LoadUpToSentinel(state, bytes);
        EXPECT_EQ(state.GetState(), 4);
        EXPECT_EQ(state.GetGenNewOperate(), 1);
        EXPECT_EQ(state.GetIsPrevStateHole(), 1);
        EXPECT_EQ(state.GetComment(), "комментарий");
        EXPECT_EQ(state.GetDataAction(), c.dataAction);
        EXPECT_EQ(state.GetIdParentState(), c.newFields ? 77 : 0);
        // Schema 2 takes the name from the label, schema 3 from its own string, and the others
        // leave it empty.
        EXPECT_EQ(state.GetDocTypeName(), c.docTypeName);
        EXPECT_EQ(state.GetChildText("DocType"), "Накладная");
    }
}

TEST(WorkflowArchive, ForeignStateAndDocumentTypeLoadWhateverTheirNumber)
{
    // The foreign part's version number is read but does not change what follows, so 0, 1 and 9
    // load alike.
    for (std::int32_t number : {0, 1, 9}) {
        SCOPED_TRACE(number);
        CAWFState proto;
        LoadChartSymbol(proto, IDR_SYMBOL_STATE);
        proto.SetDocTypeName("Акт");
        proto.SetState(3);
        const auto bytes = ElementBytes(proto, [&](CArchive& ar) {
            // A schema-3 state part with state 3, four zero ints, an empty comment, three zeros,
            // and the name "Акт".
            ar << std::int32_t{3} << std::int16_t{3};
            WriteZeros(ar, 4);
            ar << std::string() << std::int32_t{0} << std::int32_t{0} << std::int32_t{0} << std::string("Акт");
            // The foreign part: a number, two int16 values, then ten reserved zeros.
            ar << number << std::int16_t{12} << std::int16_t{-7};
            WriteZeros(ar, 10);
        });
        CAWForeign foreign;
        // A fresh foreign state starts with ForeignValue1 at -1.
        EXPECT_EQ(foreign.GetForeignValue1(), -1);
        LoadUpToSentinel(foreign, bytes);
        EXPECT_EQ(foreign.GetForeignValue1(), 12);
        EXPECT_EQ(foreign.GetForeignValue2(), -7);
        EXPECT_EQ(foreign.GetDocTypeName(), "Акт");
    }
    for (std::int32_t number : {0, 1, 5}) {
        SCOPED_TRACE(number);
        CAWFDocumentType proto;
        const auto bytes = ElementBytes(proto, [&](CArchive& ar) {
            // The document type's own part: number, TypeDoc as int32, name, defState as int16,
            // options as int32, then ten zeros.
            ar << number << std::int32_t{70000} << std::string("Приходная накладная") << std::int16_t{-1}
               << std::int32_t{0x21};
            WriteZeros(ar, 10);
        });
        CAWFDocumentType element;
        LoadUpToSentinel(element, bytes);
        // 70000 is above the int16 maximum of 32767, so TypeDoc has to be read as 32 bits.
        EXPECT_EQ(element.GetTypeDoc(), 70000); // beyond 16 bits
        EXPECT_EQ(element.GetNameDoc(), "Приходная накладная");
        EXPECT_EQ(element.GetDefState(), -1);
        EXPECT_EQ(element.GetDocTypeOptions(), 0x21);
        // Stored again: the four fields, then ten reserved zeros.
        const auto stored = tarnwick::StoreElement(element);
        ASSERT_GE(stored.size(), 40u);
        EXPECT_TRUE(std::all_of(stored.end() - 40, stored.end(), [](std::uint8_t b) { return b == 0; }));
        CAWFDocumentType back;
        tarnwick::LoadElement(back, stored);
        EXPECT_EQ(back.GetTypeDoc(), 70000);
        EXPECT_EQ(back.GetNameDoc(), element.GetNameDoc());
        EXPECT_EQ(back.GetDefState(), -1);
        EXPECT_EQ(back.GetDocTypeOptions(), 0x21);
    }
}

TEST(WorkflowArchive, LinkLoadsKindAndClampsNegativeOptions)
{
    struct Case {
        std::int16_t moveFlag;
        std::int32_t kind;
    };
    // A nonzero move flag, even -3, loads as kindMove; 0 loads as kindAction.
    for (const Case& c : {Case{1, CAWFLink::kindMove}, Case{0, CAWFLink::kindAction}, Case{-3, CAWFLink::kindMove}}) {
        SCOPED_TRACE(c.moveFlag);
        CODLinkComponent proto;
        const std::string longScript(300, 'x');
        const auto bytes = ElementBytes(proto, [&](CArchive& ar) {
            // Version 1, the move flag, then negative IsConcurrent, IsPartialProc, NewTypeDoc,
            // LinkState and MoveOptions, three strings, and nine zeros.
            ar << std::int32_t{1} << c.moveFlag << std::int32_t{-2} << std::int32_t{-1} << std::int32_t{-5}
               << std::int32_t{-4} << std::int32_t{-5} << std::string("шаблон") << std::string("r") << longScript;
            WriteZeros(ar, 9);
        });
        CAWFLink link;
        LoadUpToSentinel(link, bytes);
        EXPECT_EQ(link.GetKind(), c.kind);
        // Negative values read back as 0, except NewTypeDoc, which keeps -5.
        EXPECT_EQ(link.GetIsConcurrent(), 0);
        EXPECT_EQ(link.GetIsPartialProc(), 0);
        EXPECT_EQ(link.GetNewTypeDoc(), -5);
        EXPECT_EQ(link.GetLinkState(), 0);
        EXPECT_EQ(link.GetMoveOptions(), 0);
        EXPECT_EQ(link.GetNameTemplate(), "шаблон");
        EXPECT_EQ(link.GetReservedText(), "r");
        // A 300-character script loads whole.
        EXPECT_EQ(link.GetFormulaScript(), longScript);
    }
}

TEST(WorkflowArchive, ActionLoadsKindAndOrderLabel)
{
    struct Case {
        std::int32_t version;
        std::int32_t typeAction;
        std::int32_t expectedType;
        std::string label;
    };
    // Fields: version, written type, expected type, expected order label. In these cases only
    // version 1 gives the "(3)" label, and a written type other than 0 or 1 loads as 0.
    const Case cases[] = {{1, 1, 1, "(3)"}, {1, 5, 0, "(3)"}, {1, -1, 0, "(3)"}, {0, 1, 1, ""}, {2, 0, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.typeAction));
        CAWFAction proto;
        LoadChartSymbol(proto, tarnwick::IDR_SYMBOL_ACTION);
        const auto bytes = ElementBytes(proto, [&](CArchive& ar) {
            // Version, action id 42, type, order as uint16, reserved text, then ten zeros.
            ar << c.version << std::int32_t{42} << c.typeAction << std::uint16_t{3} << std::string("резерв");
            WriteZeros(ar, 10);
        });
        CAWFAction action;
        LoadUpToSentinel(action, bytes);
        EXPECT_EQ(action.GetActionId(), 42);
        EXPECT_EQ(action.GetTypeAction(), c.expectedType);
        EXPECT_EQ(action.GetOrder(), 3);
        EXPECT_EQ(action.GetReservedText(), "резерв");
        EXPECT_EQ(action.GetOrderLabel(), c.label);
    }
}

TEST(WorkflowArchive, ElementsStoreTheirOwnPartAfterTheLibrarys)
{
    // Own part sizes: the library part is what a bare component of the same
    // drawing writes.
    CAWFAction action;
    LoadChartSymbol(action, tarnwick::IDR_SYMBOL_ACTION);
    action.SetActionName(5, "X", 1, 3);
    EXPECT_EQ(action.GetActionName(), "X(3)");
    CODSymbolComponent drawing;
    LoadChartSymbol(drawing, tarnwick::IDR_SYMBOL_ACTION);
    // The action's name label sits in the library part, so the bare symbol is given the same text
    // for its part to be the same size.
    static_cast<CODTextComponent*>(drawing.FindChild("ActionName"))->SetText("X(3)");
    const std::size_t base = tarnwick::StoreElement(drawing).size();
    const auto bytes = tarnwick::StoreElement(action);
    // 4 (version) + 4 (id) + 4 (type) + 2 (order) + 1 (empty reserved text) + 40 (ten zeros) = 55
    // bytes.
    EXPECT_EQ(bytes.size() - base, 4u + 4 + 4 + 2 + 1 + 40);

    CAWFAction back;
    tarnwick::LoadElement(back, bytes);
    EXPECT_EQ(back.GetActionName(), "X(3)");
    EXPECT_EQ(back.GetTypeAction(), 1);
    // Storing a loaded action reproduces its bytes exactly.
    EXPECT_EQ(tarnwick::StoreElement(back), bytes);

    CAWFAction bare;
    EXPECT_EQ(bare.GetActionName(), "???");
    bare.SetActionName(7, "Y", 1, 2);
    EXPECT_EQ(bare.GetActionId(), 7);
    EXPECT_EQ(bare.GetOrderLabel(), "");

    // An empty archive and one cut in half both throw CArchiveException.
    EXPECT_THROW(tarnwick::LoadElement(back, {}), CArchiveException);
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
    EXPECT_THROW(tarnwick::LoadElement(back, cut), CArchiveException);
}

// Stored drawings of every version stay in GraphInfo columns and chart
// files: each element's own part is pinned value by value, and reads back
// to the same bytes.
TEST(WorkflowArchive, EveryElementStoresItsOwnPartValueByValue)
{
    // The expected bytes are the element's library part followed by the hand-written own part; the
    // 4-byte marker is cut off again.
    auto pinned = [](CODComponent& element, const std::function<void(CArchive&)>& own) {
        std::vector<std::uint8_t> expected = ElementBytes(element, own);
        expected.resize(expected.size() - sizeof kSentinel);
        return expected;
    };
    // Loads the pinned bytes into a fresh element, then checks that storing it gives the same
    // bytes.
    auto readsBack = [](CObject& fresh, const std::vector<std::uint8_t>& bytes) {
        tarnwick::LoadElement(fresh, bytes);
        EXPECT_EQ(tarnwick::StoreElement(fresh), bytes);
    };

    CAWFDocumentType docType(70003, "Акт");
    docType.SetDefState(4);
    docType.SetDocTypeOptions(0x1C3);
    const auto docTypeBytes = pinned(docType, [](CArchive& ar) {
        // Version 1 is written first. defState is an int16 and the options an int32.
        ar << std::int32_t{1} << std::int32_t{70003} << std::string("Акт") << std::int16_t{4} << std::int32_t{0x1C3};
        WriteZeros(ar, 10);
    });
    EXPECT_EQ(tarnwick::StoreElement(docType), docTypeBytes);
    CAWFDocumentType docTypeBack;
    readsBack(docTypeBack, docTypeBytes);

    auto fillState = [](CAWFState& state) {
        LoadChartSymbol(state, IDR_SYMBOL_STATE);
        state.SetState(7);
        state.SetGenNewOperate(1);
        state.SetIsHoleProcess(2);
        state.SetIsPrevStateHole(3);
        state.SetIsTakePrevState(4);
        state.SetComment("примечание");
        state.SetDataAction(3);
        state.SetDataActionI(5);
        state.SetIdParentState(4242);
        state.SetDocTypeName("Счёт");
    };
    auto statePart = [](CArchive& ar) {
        // Schema 3 layout: state as int16, the four flags as int32, comment, DataAction,
        // DataActionI, idParentState, and name.
        ar << std::int32_t{3} << std::int16_t{7} << std::int32_t{1} << std::int32_t{2} << std::int32_t{3}
           << std::int32_t{4} << std::string("примечание") << std::int32_t{3} << std::int32_t{5} << std::int32_t{4242}
           << std::string("Счёт");
    };
    CAWFState state;
    fillState(state);
    const auto stateBytes = pinned(state, statePart);
    EXPECT_EQ(tarnwick::StoreElement(state), stateBytes);
    CAWFState stateBack;
    readsBack(stateBack, stateBytes);

    CAWForeign foreign;
    fillState(foreign);
    foreign.SetForeignValue1(12);
    foreign.SetForeignValue2(-7);
    const auto foreignBytes = pinned(foreign, [&](CArchive& ar) {
        statePart(ar);
        // The foreign part follows the full state part: version 1, two int16 values, ten zeros.
        ar << std::int32_t{1} << std::int16_t{12} << std::int16_t{-7};
        WriteZeros(ar, 10);
    });
    EXPECT_EQ(tarnwick::StoreElement(foreign), foreignBytes);
    CAWForeign foreignBack;
    readsBack(foreignBack, foreignBytes);

    CAWFAction action;
    LoadChartSymbol(action, tarnwick::IDR_SYMBOL_ACTION);
    // An order of 300 is written as a uint16.
    action.SetActionName(42, "Провести", 1, 300);
    action.SetReservedText("р");
    const auto actionBytes = pinned(action, [](CArchive& ar) {
        ar << std::int32_t{1} << std::int32_t{42} << std::int32_t{1} << std::uint16_t{300} << std::string("р");
        WriteZeros(ar, 10);
    });
    EXPECT_EQ(tarnwick::StoreElement(action), actionBytes);
    CAWFAction actionBack;
    readsBack(actionBack, actionBytes);

    auto fillLink = [](CAWFLink& link, std::int32_t kind) {
        link.SetKind(kind);
        link.SetIsConcurrent(1);
        link.SetIsPartialProc(2);
        link.SetNewTypeDoc(70004);
        link.SetLinkState(6);
        link.SetMoveOptions(0x85);
        link.SetNameTemplate("Шаблон");
        link.SetReservedText("r");
        link.SetFormulaScript("y = 2");
    };
    auto linkPart = [](std::int16_t moveFlag) {
        return [moveFlag](CArchive& ar) {
            // Version 1, the move flag as int16, the five int32 fields, template, reserved text
            // and script, then nine zeros.
            ar << std::int32_t{1} << moveFlag << std::int32_t{1} << std::int32_t{2} << std::int32_t{70004}
               << std::int32_t{6} << std::int32_t{0x85} << std::string("Шаблон") << std::string("r")
               << std::string("y = 2");
            WriteZeros(ar, 9);
        };
    };
    // kindAction and kindUndecided both store flag 0. An undecided link reloads as an action link,
    // yet its bytes stay the same, which is all readsBack compares.
    for (std::int32_t kind : {CAWFLink::kindMove, CAWFLink::kindAction, CAWFLink::kindUndecided}) {
        SCOPED_TRACE(kind);
        CAWFLink link;
        fillLink(link, kind);
        const auto linkBytes = pinned(link, linkPart(kind == CAWFLink::kindMove ? 1 : 0));
        EXPECT_EQ(tarnwick::StoreElement(link), linkBytes);
        CAWFLink linkBack;
        readsBack(linkBack, linkBytes);
    }
    // A loop stores the same bytes as a move link.
    CAWFCircleLink loop;
    fillLink(loop, CAWFLink::kindMove);
    const auto loopBytes = pinned(loop, linkPart(1));
    EXPECT_EQ(tarnwick::StoreElement(loop), loopBytes);
    CAWFCircleLink loopBack;
    readsBack(loopBack, loopBytes);
}

// ---------------------------------------------------------------- chart file

namespace {

// Handles to the components BuildChart puts into the model; the model holds them.
struct Chart {
    CTarnwickModel* model = nullptr;
    CAWFState *s1, *s2, *s3, *stray;
    CAWForeign* foreign;
    CAWFLink *m12, *m23, *m21, *mForeign;
    CAWFCircleLink* loop;
    CAWFAction *a1, *a2, *aLoop;
};

// States 1-3 of document type 70001, a foreign state of 70002, a state whose
// document type has no element, moves, a loop, and actions on two moves.
Chart BuildChart(CTarnwickModel& model)
{
    Chart c;
    c.model = &model;
    // The chart's own document type, with defState 1 and options 3, which a file round trip must
    // keep.
    auto* own = model.GetDocType(70001, "Заказ");
    own->SetTypeDoc(70001);
    own->SetDefState(1);
    own->SetDocTypeOptions(3);
    auto* other = model.GetDocType(70002, "Счёт");
    other->SetTypeDoc(70002);
    c.s1 = AddState(model, own, 1, 0, 0);
    c.s2 = AddState(model, own, 2, 200, 0);
    c.s3 = AddState(model, own, 3, 400, 0);
    // The trailing true creates a foreign state of 70002; its ForeignValue1 of 11 is checked after
    // a reload.
    c.foreign = static_cast<CAWForeign*>(AddState(model, other, 5, 200, 300, true));
    c.foreign->SetForeignValue1(11);
    c.stray = AddState(model, nullptr, 9, 600, 300);
    // No element carries this name, so after a reload this state has no document type element.
    c.stray->SetDocTypeName("Нет такого");
    // Moves 1→2, 2→3, 2→1 and 3→foreign. Only m12 leaves state 1; m23 carries the script and the
    // template.
    c.m12 = AddLink(model, c.s1, c.s2);
    c.m23 = AddLink(model, c.s2, c.s3);
    c.m21 = AddLink(model, c.s2, c.s1);
    c.mForeign = AddLink(model, c.s3, c.foreign);
    c.m23->SetFormulaScript("x = 1");
    c.m23->SetNameTemplate("Шаблон");
    c.loop = AddLoop(model, c.s2);
    // The fourth argument is the order; actions 10 and 11 go onto m12.
    c.a1 = AddAction(model, 10, "Провести", 1, 100, 150);
    c.a2 = AddAction(model, 11, "Списать", 2, 300, 150);
    c.aLoop = AddAction(model, 12, "Повторить", 0, 200, -150);
    AddLink(model, c.a1, c.m12);
    AddLink(model, c.a2, c.m12);
    AddLink(model, c.aLoop, c.s2); // dropped on the state: it goes to the loop
    // The file stores this as the actions flag 0, just before the reserve.
    model.SetActionsShown(false);
    return c;
}

} // namespace

namespace {

// What a chart made by BuildChart and read back from a file holds.
void ExpectBuiltChart(CTarnwickDoc& doc)
{
    CTarnwickModel& model = *doc.GetModel();
    EXPECT_TRUE(doc.IsFromFile());
    // A chart read from a file has key -1 and is not modified.
    EXPECT_EQ(model.GetKey(), -1);
    EXPECT_EQ(model.GetActionsShown(), 0);
    EXPECT_FALSE(model.IsModified());
    // CountOf counts here by exact class: 4 plain states, with the foreign one counted apart; 7
    // links, namely 4 moves and 3 action links, with the loop counted apart.
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFState)), 4);
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWForeign)), 1);
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFCircleLink)), 1);
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFLink)), 7);
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFAction)), 3);
    ASSERT_EQ(model.DocTypes().size(), 2u);
    // The elements keep their order: 70001 first, 70002 second.
    CAWFDocumentType* own = model.DocTypes()[0].get();
    CAWFDocumentType* other = model.DocTypes()[1].get();
    EXPECT_EQ(own->GetNameDoc(), "Заказ");
    EXPECT_EQ(own->GetDocTypeOptions(), 3);
    // Elements read from the file point back to the model that holds them.
    EXPECT_EQ(own->GetModel(), &model);

    int moves = 0, actionLinks = 0;
    for (CODComponent* comp : *model.GetComponents()) {
        // Reloaded states are tied to their document type elements by name: the foreign state to
        // 70002, state 9 to none, and the rest to 70001.
        if (auto* state = dynamic_cast<CAWFState*>(comp)) {
            if (auto* foreign = dynamic_cast<CAWForeign*>(state)) {
                EXPECT_EQ(state->GetDocTypeElement(), other);
                EXPECT_EQ(foreign->GetForeignValue1(), 11);
            } else if (state->GetState() == 9) {
                EXPECT_EQ(state->GetDocTypeElement(), nullptr);
            } else {
                EXPECT_EQ(state->GetDocTypeElement(), own);
                EXPECT_EQ(state->GetTypeDoc(), 70001);
            }
        }
        // This dynamic_cast also catches the loop, so it counts among the 5 document moves: 4
        // moves and the loop.
        if (auto* link = dynamic_cast<CAWFLink*>(comp)) {
            if (link->IsDocumentMove()) {
                ++moves;
                ASSERT_NE(link->GetFromState(), nullptr);
                ASSERT_NE(link->GetToState(), nullptr);
                if (link->GetFromState()->GetState() == 2 && link->GetToState()->GetState() == 3) {
                    EXPECT_EQ(link->GetFormulaScript(), "x = 1");
                }
                // Only m12 leaves state 1, so both of its actions have to be found on it.
                if (link->GetFromState()->GetState() == 1) {
                    EXPECT_NE(link->FindAction(10), nullptr);
                    EXPECT_NE(link->FindAction(11), nullptr);
                }
            } else {
                ++actionLinks;
            }
        }
    }
    EXPECT_EQ(moves, 5);
    EXPECT_EQ(actionLinks, 3);

}

} // namespace

TEST(WorkflowChartFile, RoundTripTiesStatesToTheirDocumentTypesByName)
{
    ShellScope scope;
    kelm::test::TempDir dir;
    const std::string path = (dir / "chart.wfa").string();
    std::string firstBytes;
    {
        CTarnwickDoc doc;
        Chart c = BuildChart(*doc.GetModel());
        EXPECT_EQ(c.loop->GetKind(), CAWFLink::kindMove);
        CODComponentSet onLoop;
        // aLoop was dropped on s2 and ended on the loop, so the loop holds exactly that action.
        c.loop->GetActions(onLoop);
        ASSERT_EQ(onLoop.GetSize(), 1);
        EXPECT_EQ(onLoop.GetAt(0), c.aLoop);
        doc.GetModel()->SetModified(true);
        // A successful save clears the modified flag.
        ASSERT_TRUE(doc.OnSaveDocument(wxString::FromUTF8(path)));
        EXPECT_FALSE(doc.IsModified());
        firstBytes = kelm::test::readFile(path);
    }
    // The tail: document types, the actions flag 0 and the reserve 0..19.
    ASSERT_GT(firstBytes.size(), 84u);
    // 84 bytes = the 4-byte actions flag + a reserve of 20 int32 values. The loop below skips the
    // flag and expects the reserve to hold 0 to 19.
    const std::string tail = firstBytes.substr(firstBytes.size() - 84);
    for (std::int32_t i = 0; i < 20; ++i) {
        std::int32_t v = 0;
        std::memcpy(&v, tail.data() + 4 + 4 * i, 4);
        EXPECT_EQ(v, i);
    }

    CTarnwickDoc doc;
    // Reopening gives the chart BuildChart made, and saving it again writes the same bytes.
    ASSERT_TRUE(doc.OnOpenDocument(wxString::FromUTF8(path)));
    ExpectBuiltChart(doc);
    CTarnwickModel& model = *doc.GetModel();

    // Stored again, the file is the same byte for byte.
    const std::string again = (dir / "again.wfa").string();
    model.SetModified(true);
    ASSERT_TRUE(doc.OnSaveDocument(wxString::FromUTF8(again)));
    EXPECT_EQ(kelm::test::readFile(again), firstBytes);
}

TEST(WorkflowChartFile, StoredFileStillLoadsAndStoresTheSameBytes)
{
    // A chart file kept from an earlier build: the layout files depend on.
    ShellScope scope;
    // WORKFLOW_FIXTURES names the directory holding the stored chart.
    const std::string fixture = std::string(WORKFLOW_FIXTURES) + "/chart.wfa";
    CTarnwickDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(wxString::FromUTF8(fixture)));
    ExpectBuiltChart(doc);
    kelm::test::TempDir dir;
    doc.GetModel()->SetModified(true);
    ASSERT_TRUE(doc.OnSaveDocument(wxString::FromUTF8((dir / "again.wfa").string())));
    EXPECT_EQ(kelm::test::readFile(dir / "again.wfa"), kelm::test::readFile(fixture));

    // Other values in the reserve load the same.
    std::string bytes = kelm::test::readFile(fixture);
    // The last 80 bytes are the reserve. Overwriting them with another fill byte must not change
    // what loads.
    std::fill(bytes.end() - 80, bytes.end(), '\xAB');
    CTarnwickDoc other;
    ASSERT_TRUE(other.OnOpenDocument(wxString::FromUTF8(dir.write("reserve.wfa", bytes).string())));
    ExpectBuiltChart(other);
}

TEST(WorkflowChartFile, ABrokenFileIsReportedAndChangesNothing)
{
    ShellScope scope;
    kelm::test::TempDir dir;
    std::string bytes;
    {
        CTarnwickDoc doc;
        BuildChart(*doc.GetModel());
        ASSERT_TRUE(doc.OnSaveDocument(wxString::FromUTF8((dir / "c.wfa").string())));
        bytes = kelm::test::readFile(dir / "c.wfa");
    }
    // Cut to nothing, to a third, and to 40 bytes short of the end; each must fail to open.
    for (std::size_t cut : {std::size_t{0}, bytes.size() / 3, bytes.size() - 40}) {
        SCOPED_TRACE(cut);
        const auto path = dir.write("broken.wfa", bytes.substr(0, cut));
        CTarnwickDoc doc;
        AddState(*doc.GetModel(), nullptr, 1, 0, 0);
        // Cleared before each cut, so each open must report exactly one message.
        scope.shell.messages.clear();
        EXPECT_FALSE(doc.OnOpenDocument(wxString::FromUTF8(path.string())));
        ASSERT_EQ(scope.shell.messages.size(), 1u);
        EXPECT_EQ(scope.shell.messages[0], "Ошибка загрузки файла !");
    }
}

// ---------------------------------------------------------------- connection rules

TEST(WorkflowConnections, KindsAndRefusals)
{
    ShellScope scope;
    CTarnwickModel model;
    CAWFState* s1 = AddState(model, nullptr, 1, 0, 0);
    CAWFState* s2 = AddState(model, nullptr, 2, 300, 0);
    CAWFState* s3 = AddState(model, nullptr, 3, 600, 0);
    CAWFAction* action = AddAction(model, 1, "A", 0, 100, 200);
    CAWFAction* action2 = AddAction(model, 2, "B", 0, 300, 200);
    CAWFLink* move = AddLink(model, s1, s2);

    // State to state: a move with an arrow.
    EXPECT_EQ(move->GetKind(), CAWFLink::kindMove);
    // A move's line ends with decoration 20 and has line property 1; an action link's line ends
    // with decoration 0.
    EXPECT_EQ(move->GetLine()->GetEndDecoration(), 20);
    ASSERT_NE(move->GetLine()->GetProperty(OD_PROP_LINE), nullptr);
    EXPECT_EQ(move->GetLine()->GetProperty(OD_PROP_LINE)->GetValue(), 1);

    // Action to move: an action link without an arrow.
    CAWFLink* actionLink = AddLink(model, action, move);
    EXPECT_EQ(actionLink->GetKind(), CAWFLink::kindAction);
    EXPECT_EQ(actionLink->GetTargetComponent(), move);
    EXPECT_EQ(actionLink->GetLine()->GetEndDecoration(), 0);

    struct Case {
        const char* what;
        CODComponent* from;
        CODComponent* to;
    };
    // Each of these pairs is refused whichever end is tried.
    const Case refused[] = {
        {"state to the same state", s3, s3},
        {"state to an action", s3, action2},
        {"action to an action link", action2, actionLink},
        {"action to a state without a loop", action2, s3},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        const CODRef<CAWFLink> link = MakeODRef<CAWFLink>();
        // Refused on a fresh link, SetupLink leaves no target component and no move with a target
        // state.
        link->SetupLink(c.from->GetPort(), c.to->GetPort());
        EXPECT_EQ(link->GetTargetComponent(), nullptr);
        EXPECT_FALSE(link->IsDocumentMove() && link->GetToState() != nullptr);
    }

    // An undecided line from a state that is dropped on an action is judged
    // as an action link (and refused there): never a move.
    CAWFLink undecided;
    // The preset source is a state and the line is dropped on an action. It is judged as an action
    // link, which is refused, and it stays not a move.
    undecided.SetAcceptedSource(s3);
    EXPECT_FALSE(undecided.AcceptConnection(undecided.GetTargetPort(), action2->GetPort()));
    EXPECT_FALSE(undecided.IsDocumentMove());

    // An action dropped on a state that carries a loop ends on the loop.
    CAWFCircleLink* loop = AddLoop(model, s3);
    EXPECT_EQ(loop->GetKind(), CAWFLink::kindMove);
    // Dropped on a state that has a loop, the action link ends on the loop, and the loop then
    // finds action 2.
    CAWFLink* toLoop = AddLink(model, action2, s3);
    EXPECT_EQ(toLoop->GetTargetComponent(), loop);
    EXPECT_EQ(toLoop->GetAcceptedTarget(), loop);
    EXPECT_EQ(loop->FindAction(2), action2);
}

TEST(WorkflowConnections, LoopRouteStaysBesideItsStateAndLeavesNoEllipse)
{
    ShellScope scope;
    CTarnwickModel model;
    CAWFState* state = AddState(model, nullptr, 2, 400, 300);
    CAWFCircleLink* loop = AddLoop(model, state);
    const CRect bounds = state->GetBounds();
    // The loop is a circle of radius about 50 around this point, below the state's top (see the
    // scale test: 100 wide, bottom at top + 120).
    const int cx = bounds.left + 50, cy = bounds.top + 70;
    ASSERT_GT(loop->GetPointCount(), 2);
    for (int i = 0; i < loop->GetPointCount(); ++i) {
        const CPoint p = loop->GetPoint(i);
        EXPECT_GT(p.y, bounds.top + 50) << i; // below the polygon
        EXPECT_LE(std::hypot(p.x - cx, p.y - cy), 51.0) << i;
    }
    auto ellipses = [](CODComponent* c) {
        int n = 0;
        for (int i = 0; i < c->GetChildCount(); ++i)
            n += c->GetChild(i)->IsKindOf(RUNTIME_CLASS(CODEllipseComponent)) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(ellipses(state), 0);

    // Without a polygon the route fails, leaves the points and no ellipse,
    // and the state still takes a loop.
    state->RemoveChild(state->FindChild("Polygon"));
    const CPoint before = loop->GetPoint(1);
    EXPECT_FALSE(loop->Route());
    EXPECT_EQ(loop->GetPoint(1), before);
    EXPECT_EQ(ellipses(state), 0);
    CAWFCircleLink* second = AddLoop(model, state);
    // A state without a polygon still accepts a new loop.
    EXPECT_EQ(second->GetTargetComponent(), state);

    // A loop end takes neither an action nor a state whose drawing holds an ellipse.
    CAWFAction* action = AddAction(model, 1, "A", 0, 0, 600);
    CAWFCircleLink probe;
    // A loop's end refuses an action.
    EXPECT_FALSE(probe.AcceptConnection(probe.GetSourcePort(), action->GetPort()));

    // Once the state's drawing holds an ellipse, a loop refuses the state at both ends.
    state->AppendChild(new CODEllipseComponent(CRect(0, 0, 10, 10)));
    const CODRef<CAWFCircleLink> refused = MakeODRef<CAWFCircleLink>();
    refused->SetupLink(state->GetPort(), state->GetPort());
    EXPECT_EQ(refused->GetSourceComponent(), nullptr);
}

TEST(WorkflowShape, AdjustShapeGivesTheSameShapeHoweverOftenApplied)
{
    CAWFState plain, notched;
    LoadChartSymbol(plain, IDR_SYMBOL_STATE);
    LoadChartSymbol(notched, IDR_SYMBOL_STATE);
    // Notches put the polygon's x values at ±80 and move the line to run from (-32, 25) to (54,
    // 25).
    notched.AdjustShape(true, nullptr);
    for (CAWFState* s : {&plain, &notched}) {
        ASSERT_NE(s->FindChild("Polygon"), nullptr);
        ASSERT_GE(s->FindChild("Polygon")->GetVertexCount(), 7);
        ASSERT_NE(s->FindChild("Line"), nullptr);
        ASSERT_GE(s->FindChild("Line")->GetVertexCount(), 2);
    }
    const auto polygonOf = [](CAWFState& s) { return s.FindChild("Polygon")->Vertices(); };
    const auto lineOf = [](CAWFState& s) { return s.FindChild("Line")->Vertices(); };
    const auto notchedPolygon = polygonOf(notched);
    EXPECT_EQ(notchedPolygon[2].x, 80);
    EXPECT_EQ(notchedPolygon[0].x, -80);
    EXPECT_EQ(notchedPolygon[4].x, -80);
    EXPECT_EQ(notchedPolygon[6].x, -80);
    EXPECT_EQ(lineOf(notched)[0], CPoint(-32, 25));
    EXPECT_EQ(lineOf(notched)[1], CPoint(54, 25));

    const auto notchedLine = lineOf(notched);
    plain.AdjustShape(false, nullptr);
    const auto plainPolygon = polygonOf(plain);
    const auto plainLine = lineOf(plain);
    // Applied in any order and any number of times, a flag gives the same polygon and line as
    // applying it once to a fresh symbol.
    const bool sequence[] = {true, true, false, false, true};
    for (bool flag : sequence) {
        notched.AdjustShape(flag, nullptr);
        EXPECT_EQ(polygonOf(notched), flag ? notchedPolygon : plainPolygon);
        EXPECT_EQ(lineOf(notched), flag ? notchedLine : plainLine);
    }

    // No polygon: nothing at all changes.
    CAWFState bare;
    LoadChartSymbol(bare, IDR_SYMBOL_STATE);
    // With no polygon, AdjustShape changes nothing, not even the line.
    bare.RemoveChild(bare.FindChild("Polygon"));
    const auto line = lineOf(bare);
    bare.AdjustShape(true, nullptr);
    EXPECT_EQ(lineOf(bare), line);
}

// ---------------------------------------------------------------- validation

TEST(WorkflowValidation, Messages)
{
    ShellScope scope;
    CTarnwickModel model;
    CAWFState* lonely = AddState(model, nullptr, 2, 0, 0);
    CAWFState* first = AddState(model, nullptr, 1, 200, 0);
    CAWFState* second = AddState(model, nullptr, 2, 400, 0);
    CAWFState* third = AddState(model, nullptr, 3, 600, 0);
    AddLink(model, first, third);
    AddLink(model, second, third);
    CAWFAction* free = AddAction(model, 1, "A", 0, 0, 300);
    CAWFAction* unbound = AddAction(model, 3, "C", 0, 0, 600);
    CAWFAction* bound = AddAction(model, 2, "B", 0, 300, 300);
    ASSERT_GT(model.GetComponentCount(), 4);
    // Components are kept in order of addition: lonely, first, second, third, then the first→third
    // move at index 4.
    CAWFLink* firstToThird = static_cast<CAWFLink*>(model.GetComponents()->GetAt(4));
    AddLink(model, bound, firstToThird);

    const CODRef<CAWFLink> halfMove = MakeODRef<CAWFLink>();
    // A move joined at its source only.
    halfMove->SetupLink(first->GetPort(), nullptr);
    model.AppendComponent(halfMove.get());

    // A move whose target end lies on an action, as a stored chart may hold
    // it (the stored connection is kept whatever the link says).
    const CODRef<CAWFLink> odd = MakeODRef<CAWFLink>();
    odd->SetupLink(third->GetPort(), nullptr);
    // The connection is made by hand on both ends rather than through SetupLink.
    const CODRef<CODConnection> join = MakeODRef<CODConnection>(odd->GetTargetPort(), free->GetPort());
    odd->AddConnection(join.get());
    free->AddConnection(join.get());
    model.AppendComponent(odd.get());
    ASSERT_TRUE(odd->IsDocumentMove());

    struct Case {
        const char* what;
        std::function<bool()> validate;
        const std::vector<std::string>* errors;
        std::vector<std::string> expected;
    };
    // State 1 may have outgoing moves only, while state 2 with only outgoing moves is reported as
    // unable to be initial.
    const Case cases[] = {
        {"unconnected state",
         [&] { return lonely->Validate(); },
         &lonely->GetErrors(),
         {"Состояние не связано с другими состояниями."}},
        {"state 1 with outgoing moves only", [&] { return first->Validate(); }, &first->GetErrors(), {}},
        {"state 2 with outgoing moves only",
         [&] { return second->Validate(); },
         &second->GetErrors(),
         {"Состояние не может быть начальным."}},
        {"state with an incoming move", [&] { return third->Validate(); }, &third->GetErrors(), {}},
        {"move joined at its source only",
         [&] { return halfMove->Validate(); },
         &halfMove->GetErrors(),
         {"Переход не имеет связи с состоянием"}},
        {"move ending on an action",
         [&] { return odd->Validate(); },
         &odd->GetErrors(),
         {"Переход не имеет связи с состоянием"}},
        {"unconnected action",
         [&] {
             // The action's Validate result is not used; its case is judged by its error list.
             unbound->Validate();
             return !unbound->GetErrors().empty();
         },
         &unbound->GetErrors(),
         {"Действие должно быть связано с переходом"}},
        {"connected action",
         [&] {
             bound->Validate();
             return !bound->GetErrors().empty();
         },
         &bound->GetErrors(),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For states and moves, Validate returns true exactly when it records errors.
        EXPECT_EQ(c.validate(), !c.expected.empty());
        EXPECT_EQ(*c.errors, c.expected);
    }
}

// ---------------------------------------------------------------- delete cascades

namespace {

// Deletes one component as the controller's delete command does.
void UserDeletes(CTarnwickModel& model, CODComponent* c)
{
    // While this guard lives, the model asks its questions. It is released when the function
    // returns, after the deletion.
    const CDiagramModel::LoudRemoval loud = model.AskOnRemove();
    CODComponentSet set;
    set.Add(c);
    model.DeleteComponents(set);
}

} // namespace

// Guards nest: removal is silent again only once the outer guard is gone.
TEST(WorkflowDelete, RemovalsAskOnlyWhileAGuardOfTheModelLives)
{
    CTarnwickModel model;
    EXPECT_TRUE(model.IsSilentRemove());
    {
        const CDiagramModel::LoudRemoval outer = model.AskOnRemove();
        EXPECT_FALSE(model.IsSilentRemove());
        {
            const CDiagramModel::LoudRemoval inner = model.AskOnRemove();
            EXPECT_FALSE(model.IsSilentRemove());
        }
        // The inner guard gives back the mode it found.
        EXPECT_FALSE(model.IsSilentRemove());
    }
    EXPECT_TRUE(model.IsSilentRemove());
}

TEST(WorkflowDelete, StateWithLinksAsksOnceAndCascades)
{
    struct Case {
        const char* what;
        std::deque<bool> answers;
        std::vector<std::string> questions;
        int statesLeft, linksLeft, actionsLeft;
    };
    // On yes, moves m12, m23 and m21 go, with the loop, the three action links and all three
    // actions. That leaves 4 states (s1, s3, foreign, stray) and 1 link (mForeign). On no, only s2
    // goes: 8 links and 3 actions stay.
    const Case cases[] = {
        {"yes: moves, loop, action links and actions go", {true},
         {"Удалять связанные с состоянием переходы?"}, 4, 1, 0},
        {"no: only the state goes", {false}, {"Удалять связанные с состоянием переходы?"}, 4, 8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShellScope scope;
        scope.shell.answers = c.answers;
        CTarnwickDoc doc;
        Chart chart = BuildChart(*doc.GetModel());
        CTarnwickModel& model = *doc.GetModel();
        // One question is asked for the whole cascade.
        UserDeletes(model, chart.s2);
        EXPECT_EQ(scope.shell.questions, c.questions);
        EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFState)) + CountOf(model, RUNTIME_CLASS(CAWForeign)), c.statesLeft);
        EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFLink)) + CountOf(model, RUNTIME_CLASS(CAWFCircleLink)),
                  c.linksLeft);
        EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFAction)), c.actionsLeft);
    }
}

TEST(WorkflowDelete, LoopOnTheStateIsDeletedOnceAndUndoBringsItBackOnce)
{
    ShellScope scope;
    scope.shell.answers = {true};
    CTarnwickModel model;
    CAWFState* state = AddState(model, nullptr, 2, 0, 0);
    CAWFCircleLink* loop = AddLoop(model, state);
    // The loop is tied to the state at both ends, yet it is removed once and only one question is
    // asked.
    UserDeletes(model, state);
    EXPECT_EQ(scope.shell.questions.size(), 1u);
    EXPECT_EQ(model.GetComponentCount(), 0);
    while (model.CanUndo())
        model.Undo();
    ASSERT_EQ(model.GetComponentCount(), 2);
    EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFCircleLink)), 1);
    // After undo the state's port holds the loop's two connections again.
    EXPECT_EQ(state->GetPort()->Connections().GetSize(), 2);
    EXPECT_EQ(loop->GetFromState(), state);
    EXPECT_EQ(loop->GetToState(), state);
}

TEST(WorkflowDelete, MoveWithActionsAsksOnceAndActionLinkAsksAboutItsAction)
{
    struct Case {
        const char* what;
        bool deleteActionLink;
        std::deque<bool> answers;
        std::vector<std::string> questions;
        int actionsLeft;
        int actionLinksLeft;
    };
    // On yes, deleting m12 takes a1 and a2 with their links, leaving only aLoop. On no, all three
    // actions and all three action links stay. Deleting an action link always removes that link;
    // yes also removes a1.
    const Case cases[] = {
        {"move, yes", false, {true}, {"Удалять связанные с переходом действия?"}, 1, 1},
        {"move, no", false, {false}, {"Удалять связанные с переходом действия?"}, 3, 3},
        {"action link, yes", true, {true}, {"Удалять действия?"}, 2, 2},
        {"action link, no", true, {false}, {"Удалять действия?"}, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShellScope scope;
        scope.shell.answers = c.answers;
        CTarnwickDoc doc;
        Chart chart = BuildChart(*doc.GetModel());
        CTarnwickModel& model = *doc.GetModel();
        CODComponent* victim = chart.m12;
        if (c.deleteActionLink) {
            CODConnectionSet connections;
            chart.a1->GetConnections(connections);
            ASSERT_GT(connections.GetSize(), 0);
            // The action link is the owner at the other end of a1's first connection.
            victim = connections.GetAt(0)->GetOwner(0) == chart.a1 ? connections.GetAt(0)->GetOwner(1)
                                                                     : connections.GetAt(0)->GetOwner(0);
        }
        UserDeletes(model, victim);
        EXPECT_EQ(scope.shell.questions, c.questions);
        EXPECT_EQ(CountOf(model, RUNTIME_CLASS(CAWFAction)), c.actionsLeft);
        int actionLinks = 0;
        for (CODComponent* comp : *model.GetComponents())
            if (auto* l = dynamic_cast<CAWFLink*>(comp); l && !l->IsDocumentMove())
                ++actionLinks;
        EXPECT_EQ(actionLinks, c.actionLinksLeft);
    }
}

TEST(WorkflowDelete, SilentRemovalAsksNothing)
{
    ShellScope scope;
    CTarnwickDoc doc;
    Chart chart = BuildChart(*doc.GetModel());
    CODComponentSet set;
    set.Add(chart.s2);
    set.Add(chart.m12);
    // With no guard alive, nothing is asked, yet the state is still removed.
    doc.GetModel()->DeleteComponents(set);
    EXPECT_TRUE(scope.shell.questions.empty());
    EXPECT_FALSE(doc.GetModel()->Contains(chart.s2));
}

TEST(WorkflowDelete, DeletedMoveRefreshesItsTargetsDocumentTypeLabel)
{
    ShellScope scope;
    CTarnwickModel model;
    CAWFState* from = AddState(model, nullptr, 1, 0, 0);
    CAWFState* to = AddState(model, nullptr, 2, 300, 0);
    to->SetGenNewOperate(1);
    CAWFLink* move = AddLink(model, from, to);
    move->SetNewTypeDoc(7);
    to->SetDocTypeLabel("Счёт");
    scope.shell.answers = {};
    // Once its only incoming move with a created type is gone, the target's "DocType" label is
    // cleared.
    UserDeletes(model, move);
    EXPECT_EQ(to->GetChildText("DocType"), "");
}

// ---------------------------------------------------------------- values and documents

TEST(WorkflowValues, FormulaScriptEncoding)
{
    using tarnwick::DecodeFormulaScript;
    using tarnwick::EncodeFormulaScript;
    // The script is trimmed of surrounding blanks before it is encoded.
    EXPECT_EQ(tarnwick::TrimScript(" a "), "a");
    EXPECT_EQ(EncodeFormulaScript("a"), std::string("\x01 a", 3));
    // Two characters are added in front of the text; the empty script encodes to nothing.
    EXPECT_EQ(EncodeFormulaScript("abcde").size(), 7u); // 5 + 2, without the two trailing NULs
    EXPECT_EQ(EncodeFormulaScript(""), "");
    // Lengths on both sides of 255 and 256, and well beyond, decode back whole.
    for (std::size_t n : {std::size_t{1}, std::size_t{255}, std::size_t{256}, std::size_t{300}, std::size_t{70000}}) {
        SCOPED_TRACE(n);
        const std::string script(n, 'z');
        EXPECT_EQ(DecodeFormulaScript(EncodeFormulaScript(script)), script);
    }
    const std::string cyrillic = "если остаток < 0 то отказ";
    EXPECT_EQ(DecodeFormulaScript(EncodeFormulaScript(cyrillic)), cyrillic);
    // Values written with the two trailing code-0 characters read the same.
    EXPECT_EQ(DecodeFormulaScript(std::string("\x03 abc\0\0", 7)), "abc");
    EXPECT_EQ(DecodeFormulaScript(""), "");
}

TEST(WorkflowValues, DrawingsAndTemplateTables)
{
    // A null value is no drawing. An empty array is a drawing that fails to load. Bytes are copied
    // as they are, and a text value throws _com_error.
    EXPECT_FALSE(tarnwick::DrawingOf(ado::_variant_t::Null()).has_value());
    const auto empty = tarnwick::DrawingOf(ado::_variant_t::EmptyArray());
    ASSERT_TRUE(empty.has_value()); // a drawing, and one that cannot be read
    CAWFState state;
    EXPECT_THROW(tarnwick::LoadElement(state, *empty), CArchiveException);
    const std::uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(tarnwick::DrawingOf(ado::_variant_t::FromBytes(bytes, 3)), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_THROW(tarnwick::DrawingOf(ado::_variant_t("text")), ado::_com_error);
    // The template table's name is the table name with "Templ" appended.
    EXPECT_EQ(tarnwick::TemplateTableName("Operation_Document"), "Operation_DocumentTempl");
}

TEST(WorkflowDocument, ProposedFileTitle)
{
    struct Case {
        std::string title, proposed;
    };
    // Colons, slashes, spaces, quotes, '#', '%' and backslashes become '_', while ';' is kept. 99
    // 'x' plus a space is cut to 80 characters.
    const Case cases[] = {
        {"Заказ: приход/расход", "Заказ__приход_расход"},
        {"a;b", "a;b"},
        {"plain", "plain"},
        {"\"q\" 'x' #1 %2 c:\\d", "_q___x___1__2_c__d"},
        {std::string(99, 'x') + " ", std::string(80, 'x')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBaseDiagramDoc::ProposedFileTitle(c.title), c.proposed) << c.title;
    // Cut by characters, never inside one.
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // 50 + 1 + 50 = 101 characters are cut to 80 (50 + 1 + 29). Each Cyrillic letter is two bytes
    // in UTF-8, so the cut counts characters.
    EXPECT_EQ(CBaseDiagramDoc::ProposedFileTitle(repeat("я", 50) + " " + repeat("ю", 50)),
              repeat("я", 50) + "_" + repeat("ю", 29));
}

TEST(WorkflowDocument, SaveModifiedQuestions)
{
    struct Case {
        const char* what;
        std::int32_t key;
        bool fromFile, readOnly, modified;
        std::deque<int> answers;
        std::vector<std::string> questions;
        std::vector<std::string> messages;
        bool result;
    };
    const std::string ask = "Сохранить диаграмму 'Заказ' в БД ?";
    const std::string readOnlyNotice = "Режим \"только чтение\", диаграмма не будет сохранена";
    // Answers are the three-way codes. A read-only chart is not saved: it shows a notice, or for a
    // file chart asks first. Yes returns true only once the chart is in the database.
    const Case cases[] = {
        {"unchanged", 5, false, false, false, {}, {}, {}, true},
        {"read-only", 5, false, true, true, {}, {}, {readOnlyNotice}, true},
        // Yes closes only once the chart is in the database; this one has
        // nothing it could write, and says so.
        {"yes, nothing saved", 5, false, false, true, {tarnwick::IDYES}, {ask}, {tarnwick::kEmptyChartNotice}, false},
        {"no", 5, false, false, true, {tarnwick::IDNO}, {ask}, {}, true},
        {"cancel", 5, false, false, true, {tarnwick::IDCANCEL}, {ask}, {}, false},
        {"from a file, read-only", 5, true, true, true, {tarnwick::IDNO},
         {"Диаграмма была загружена из файла!\n" + ask}, {}, true},
        {"from a file, read-only, yes", 5, true, true, true, {tarnwick::IDYES},
         {"Диаграмма была загружена из файла!\n" + ask}, {readOnlyNotice}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShellScope scope;
        scope.shell.readOnly = c.readOnly;
        scope.shell.threeWay = c.answers;
        // The document with the origin the case gives it.
        struct CaseDoc : CTarnwickDoc {
            using CBaseDiagramDoc::SetFromFile;
        } doc;
        doc.SetTitle(wxString::FromUTF8("Заказ"));
        doc.GetModel()->SetKey(c.key);
        doc.SetFromFile(c.fromFile);
        doc.GetModel()->SetModified(c.modified);
        EXPECT_EQ(doc.OnSaveModified(), c.result);
        EXPECT_EQ(scope.shell.questions, c.questions);
        EXPECT_EQ(scope.shell.messages, c.messages);
        // No case sends anything through the shell.
        EXPECT_TRUE(scope.shell.sent.empty());
        // A chart that may close without saving drops its changes, so the
        // question is not asked a second time when its last view goes.
        EXPECT_EQ(doc.IsModified(), c.modified && !c.result);
    }
}

TEST(WorkflowDocument, AFileWriteThatFailsKeepsTheChartModified)
{
    kelm::test::TempDir dir;
    const std::filesystem::path occupied = dir.path() / "occupied.wfa";
    std::filesystem::create_directories(occupied / "inside");
    // A missing directory makes the write itself fail. An existing non-empty directory at the
    // target path makes the final rename fail.
    const std::filesystem::path targets[] = {
        dir.path() / "missing" / "chart.wfa", // the write fails
        occupied,                             // the rename fails
    };
    for (const std::filesystem::path& target : targets) {
        SCOPED_TRACE(target.string());
        ShellScope scope;
        CTarnwickDoc doc;
        AddState(*doc.GetModel(), nullptr, 1, 0, 0);
        doc.GetModel()->SetModified(true);
        EXPECT_FALSE(doc.OnSaveDocument(wxString::FromUTF8(target.string())));
        EXPECT_TRUE(doc.IsModified());
        EXPECT_EQ(scope.shell.messages.size(), 1u);
        // The temporary ".tmp" file is not left behind after either failure.
        EXPECT_FALSE(std::filesystem::exists(target.string() + ".tmp"));
    }
    // A write that succeeds clears it.
    ShellScope scope;
    CTarnwickDoc doc;
    AddState(*doc.GetModel(), nullptr, 1, 0, 0);
    doc.GetModel()->SetModified(true);
    EXPECT_TRUE(doc.OnSaveDocument(wxString::FromUTF8((dir.path() / "chart.wfa").string())));
    EXPECT_FALSE(doc.IsModified());
}

TEST(WorkflowDocument, AnyExceptionOutOfAFileReadIsReported)
{
    // Overrides the inner read so it throws something that is not an exception class.
    struct Throwing : CTarnwickDoc {
        bool DoOpenDocument(const wxString&) override { throw 42; }
    };
    ShellScope scope;
    kelm::test::TempDir dir;
    const std::filesystem::path file = dir.write("chart.wfa", "x");
    Throwing doc;
    bool opened = true;
    // OnOpenDocument catches even an int, returns false, and reports the same load message as a
    // broken file.
    EXPECT_NO_THROW(opened = doc.OnOpenDocument(wxString::FromUTF8(file.string())));
    EXPECT_FALSE(opened);
    EXPECT_EQ(scope.shell.messages, std::vector<std::string>{"Ошибка загрузки файла !"});
}

TEST(WorkflowLayout, SymbolsGrowByWhatTheirTextsNeed)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, CRect>> texts;
        std::int32_t heightGrowth;
    };
    // Fixed metrics without a display: 8 points give lines 12 units high.
    const Case cases[] = {
        {"two texts, only the last grows by 10", {{"x", CRect(0, 0, 100, 12)}, {"a\nb", CRect(0, 20, 100, 34)}}, 20},
        {"one text grows by 10", {{"a\nb", CRect(0, 20, 100, 34)}}, 10},
        {"two texts, both grow by 10", {{"a\nb", CRect(0, 0, 100, 14)}, {"a\nb", CRect(0, 20, 100, 34)}}, 20},
        {"nothing grows", {{"x", CRect(0, 0, 100, 12)}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CODRef<CODSymbolComponent> symbol = MakeODRef<CODSymbolComponent>();
        // A 100 × 100 square gives the symbol its starting size.
        auto* polygon = new CODPolygonComponent;
        const CPoint square[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
        polygon->SetVertices(square, 4);
        polygon->UpdateBounds(false);
        symbol->AppendChild(polygon);
        for (const auto& [text, rect] : c.texts) {
            auto* t = new CODTextComponent;
            t->SetText(text);
            t->SetTextRect(rect);
            symbol->AppendChild(t);
        }
        symbol->UpdateBounds(false);
        const CSize before = symbol->GetSize();
        CTarnwickModel::FitSymbolToText(symbol.get());
        EXPECT_EQ(symbol->GetSize().cy - before.cy, c.heightGrowth);
    }
}

TEST(WorkflowLayout, OpeningAChartAgainLeavesItsStatesAtTheSizeTheirLabelsNeed)
{
    ShellScope scope;
    CTarnwickModel model;
    const CODRef<CAWFDocumentType> docType = MakeODRef<CAWFDocumentType>(70101, "Расходная накладная");
    CAWFState* state = AddState(model, docType.get(), 1, 0, 0);
    auto modelRect = [state](const char* label) { return state->FindChild(label)->GetModelBounds(); };
    // Each opening fits the symbols again; the fixed metrics need 95 units
    // for the document type's name and lines 12 units high.
    std::vector<CSize> sizes;
    for (int opening = 0; opening < 5; ++opening) {
        // Fitting is repeated as each opening of the chart would do it; the size must settle by
        // the fourth pass.
        CTarnwickModel::FitSymbolToText(state);
        sizes.push_back(state->GetSize());
    }
    EXPECT_EQ(sizes[3], sizes[4]) << "the box keeps changing size";
    const CRect box = state->FindChild("Polygon")->GetModelBounds();
    for (const char* label : {"DocType", "DocState"}) {
        SCOPED_TRACE(label);
        const CRect text = modelRect(label);
        EXPECT_GE(text.Height(), 12);
        // Both labels must be at least one line high and lie inside the polygon's bounds.
        EXPECT_TRUE(box.left <= text.left && text.right <= box.right && box.top <= text.top &&
                    text.bottom <= box.bottom);
    }
    EXPECT_GE(modelRect("DocType").Width(), 95);
}

TEST(WorkflowLayout, LayoutPassEmptiesTheNewComponentsAndSetsTheEditFlags)
{
    ShellScope scope;
    CTarnwickDoc doc;
    CTarnwickModel& model = *doc.GetModel();
    CAWFState* state = AddState(model, nullptr, 1, 0, 0);
    model.AddNewComponent(state);
    // A null entry in the new-component list is skipped: only the state reaches the callback.
    model.AddNewComponent(nullptr);
    model.SetModified(true);
    std::vector<CODComponent*> prepared;
    model.FitSymbolsToText(nullptr, &doc, [&](CODComponent* c) { prepared.push_back(c); });
    EXPECT_EQ(prepared, std::vector<CODComponent*>{state});
    EXPECT_TRUE(model.NewComponents().IsEmpty());
    // The layout pass empties the list, clears the document's modified flag, and sets both edit
    // flags on the state.
    EXPECT_FALSE(doc.IsModified());
    auto* edit = dynamic_cast<CODEditProperty*>(state->GetProperty(OD_PROP_EDIT));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->m_bValue);
    EXPECT_TRUE(edit->m_bSecond);
}

TEST(WorkflowConnections, LoopFollowsItsStateWhenTheStateMoves)
{
    ShellScope scope;
    CTarnwickModel model;
    CAWFState* state = AddState(model, nullptr, 2, 0, 0);
    CAWFCircleLink* loop = AddLoop(model, state);
    auto* move = new CODMoveCommand(&model);
    move->SetComponent(state);
    // Moving the state by a command also moves its loop, which stays on the same circle below the
    // state.
    move->SetOffset(500, 200);
    ASSERT_TRUE(model.ExecuteCommand(move));
    const CRect bounds = state->GetBounds();
    for (int i = 0; i < loop->GetPointCount(); ++i) {
        const CPoint p = loop->GetPoint(i);
        EXPECT_GT(p.y, bounds.top + 50) << i;
        EXPECT_LE(std::hypot(p.x - (bounds.left + 50), p.y - (bounds.top + 70)), 51.0) << i;
    }
}

TEST(WorkflowConnections, LoopKeepsClearOfItsStateAndTakesTheStatesScale)
{
    // The state's own size, then stretched, then shrunk in one direction.
    const struct {
        int xPercent, yPercent;
    } sizes[] = {{100, 100}, {200, 200}, {150, 60}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.xPercent) + "% x " + std::to_string(size.yPercent) + "%");
        ShellScope scope;
        CTarnwickModel model;
        CAWFState* state = AddState(model, nullptr, 2, 400, 300);
        CAWFCircleLink* loop = AddLoop(model, state);
        const CSize natural = state->GetSize();
        // Resizing changes the state's transform scale, and the route is taken again at that
        // scale.
        state->SetSize(CSize(natural.cx * size.xPercent / 100, natural.cy * size.yPercent / 100));
        ASSERT_TRUE(loop->Route());
        const CRect bounds = state->GetBounds();
        const CODTransform& scale = state->GetTransform();
        ASSERT_NEAR(scale.m_sx, size.xPercent / 100.0, 0.02);
        ASSERT_NEAR(scale.m_sy, size.yPercent / 100.0, 0.02);
        const CODRegion& polygon = state->FindChild("Polygon")->GetRegion();
        ASSERT_GT(loop->GetPointCount(), 2);
        // The extent of the loop's points, to compare with a circle of diameter 100 scaled as the
        // state is.
        CRect extent(loop->GetPoint(0).x, loop->GetPoint(0).y, loop->GetPoint(0).x, loop->GetPoint(0).y);
        for (int i = 0; i < loop->GetPointCount(); ++i) {
            const CPoint p = loop->GetPoint(i);
            extent.left = std::min(extent.left, p.x);
            extent.right = std::max(extent.right, p.x);
            extent.top = std::min(extent.top, p.y);
            extent.bottom = std::max(extent.bottom, p.y);
            // Back in the drawing's own units, the point keeps a gap of 10 to
            // the state's outline (less a unit for the rounding of a scaled point).
            const CPoint own(static_cast<int>(std::lround((p.x - bounds.left) / scale.m_sx)) - 50,
                             static_cast<int>(std::lround((p.y - bounds.top) / scale.m_sy)));
            // The gap is 10 at scale 1 and 8 once scaled, as the existing comment explains.
            const int gap = scale.m_sx == 1.0 && scale.m_sy == 1.0 ? 10 : 8;
            EXPECT_FALSE(polygon.HitTest(own, gap)) << i << ": " << own.x << "," << own.y;
        }
        // The circle of diameter 100 below the state's top, stretched as the state is.
        EXPECT_NEAR(extent.Width(), 100 * scale.m_sx, 3);
        EXPECT_NEAR(extent.bottom - bounds.top, 120 * scale.m_sy, 3);
        EXPECT_GE(extent.left, bounds.left - 1);
    }
}

TEST(WorkflowElements, DoubleClickPostsTheirCommands)
{
    ShellScope scope;
    CTarnwickModel model;
    CAWFState* state = AddState(model, nullptr, 1, 0, 0);
    CAWFState* other = AddState(model, nullptr, 2, 300, 0);
    CAWFLink* link = AddLink(model, state, other);
    CAWFAction* action = AddAction(model, 1, "A", 0, 0, 300);
    // With Control a state posts a different command from a plain double click; the plain click
    // posts the same command as the link's and the action's.
    EXPECT_TRUE(state->OnDoubleClick(OD_MK_CONTROL, CPoint()));
    EXPECT_TRUE(state->OnDoubleClick(0, CPoint()));
    EXPECT_TRUE(link->OnDoubleClick(OD_MK_CONTROL, CPoint()));
    EXPECT_TRUE(action->OnDoubleClick(0, CPoint()));
    EXPECT_EQ(scope.shell.posted, (std::vector<int>{32808, 44546, 44546, 44546}));
}

TEST(WorkflowDocument, OpenFromDatabaseSetsTheTitleAndTheOrigin)
{
    for (bool readOnly : {false, true}) {
        ShellScope scope;
        scope.shell.readOnly = readOnly;
        CTarnwickDoc doc;
        ASSERT_TRUE(doc.OpenFromDB(70001, "Заказ", false));
        EXPECT_EQ(doc.GetModel()->GetKey(), 70001);
        EXPECT_FALSE(doc.IsFromFile());
        // A read-only shell adds the suffix to the title; either way the document starts
        // unmodified.
        EXPECT_EQ(doc.GetTitle().utf8_string(), readOnly ? "Заказ (только чтение)" : "Заказ");
        EXPECT_FALSE(doc.IsModified());
        doc.GetModel()->SetModified(true);
        // The document's modified flag follows the model's.
        EXPECT_TRUE(doc.IsModified());
    }
}

TEST(WorkflowShape, NewLookThroughTheViewportRelaysTheLoops)
{
    ShellScope scope;
    CTarnwickModel model;
    CODViewport viewport;
    viewport.SetModel(&model);
    CAWFState* state = AddState(model, nullptr, 2, 200, 100);
    CAWFState* other = AddState(model, nullptr, 3, 500, 100);
    CAWFLink* move = AddLink(model, state, other);
    CAWFCircleLink* loop = AddLoop(model, state);
    const CPoint before = loop->GetPoint(1);
    state->AdjustShape(true, &viewport);
    const CRect bounds = state->GetBounds();
    // Notches stick out 30 to the left, so bounds.left moves from 200 to 170.
    EXPECT_EQ(bounds.left, 170); // the notches stand out by 30
    // Through the viewport the loop is laid out again and shifts left by the same 30.
    EXPECT_EQ(loop->GetPoint(1), CPoint(before.x - 30, before.y));
    for (int i = 0; i < loop->GetPointCount(); ++i)
        EXPECT_GT(loop->GetPoint(i).y, bounds.top + 50) << i;
    // The move's first point follows the state's port after the change of shape.
    EXPECT_EQ(move->GetPoint(0), state->GetPort()->GetLocation());
    viewport.SetModel(nullptr);
}

TEST(WorkflowConnections, AcceptanceTable)
{
    ShellScope scope;
    CTarnwickModel model;
    CAWFState* state = AddState(model, nullptr, 1, 0, 0);
    CAWFState* other = AddState(model, nullptr, 2, 300, 0);
    CAWFState* looped = AddState(model, nullptr, 3, 600, 0);
    CAWFCircleLink* loop = AddLoop(model, looped);
    CAWFAction* action = AddAction(model, 1, "A", 0, 0, 300);
    CAWFAction* action2 = AddAction(model, 2, "B", 0, 300, 300);
    CAWFLink* move = AddLink(model, state, other);
    CAWFLink* actionLink = AddLink(model, action, move);
    ASSERT_EQ(actionLink->GetKind(), CAWFLink::kindAction);

    enum End { source, target };
    struct Case {
        const char* what;
        std::int32_t kind;
        End end;
        CODComponent* preset; // SourceComponent for a target end, TargetComponent for a source end
        CODComponent* other;
        bool accepted;
        std::int32_t kindAfter;
        CODComponent* recorded; // the component the link keeps for that end
    };
    // K0 undecided, K1 move, K2 action link. The preset is the component already held at the other
    // end.
    const std::int32_t K0 = CAWFLink::kindUndecided, K1 = CAWFLink::kindMove, K2 = CAWFLink::kindAction;
    // An undecided line takes its kind only when its target is accepted: state to state becomes a
    // move, action to move an action link. An action link may end on a state only when that state
    // has a loop, and the loop is then recorded. An unknown kind refuses everything.
    const Case cases[] = {
        {"undecided source on a state", K0, source, nullptr, state, true, K0, state},
        {"undecided source on an action", K0, source, nullptr, action2, true, K0, action2},
        {"undecided source on a move", K0, source, nullptr, move, true, K0, move},
        {"undecided source on an action link", K0, source, nullptr, actionLink, false, K0, nullptr},
        {"move source on a state", K1, source, nullptr, state, true, K1, state},
        {"move source on an action", K1, source, nullptr, action2, false, K1, nullptr},
        {"action link source on an action, target a move", K2, source, move, action2, true, K2, action2},
        {"action link source on an action, no target", K2, source, nullptr, action2, false, K2, nullptr},
        {"action link source on a move, target an action", K2, source, action2, move, true, K2, move},
        {"action link source on an action link", K2, source, action2, actionLink, false, K2, nullptr},
        {"action link source on a state", K2, source, action2, state, false, K2, nullptr},
        {"undecided target: state to state", K0, target, state, other, true, K1, other},
        {"undecided target: action to move", K0, target, action2, move, true, K2, move},
        {"undecided target: state to action", K0, target, state, action2, false, K0, nullptr},
        {"undecided target on its own source", K0, target, state, state, false, K0, nullptr},
        {"move target on a state", K1, target, state, other, true, K1, other},
        {"move target on an action", K1, target, state, action2, false, K1, nullptr},
        {"action link target on an action, source a move", K2, target, move, action2, true, K2, action2},
        {"action link target on a move, source an action", K2, target, action2, move, true, K2, move},
        {"action link target on a state with a loop", K2, target, action2, looped, true, K2, loop},
        {"action link target on a state without one", K2, target, action2, other, false, K2, nullptr},
        {"unknown kind", 5, target, action2, move, false, 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAWFLink link;
        link.SetKind(c.kind);
        if (c.end == source)
            link.SetAcceptedTarget(c.preset);
        else
            link.SetAcceptedSource(c.preset);
        CODPortComponent* end = c.end == source ? link.GetSourcePort() : link.GetTargetPort();
        EXPECT_EQ(link.AcceptConnection(end, c.other->GetPort()), c.accepted);
        EXPECT_EQ(link.GetKind(), c.kindAfter);
        if (c.accepted) {
            // When a connection is accepted, the link records the component it takes for that end,
            // which may differ from the one dropped on.
            EXPECT_EQ(c.end == source ? link.GetAcceptedSource() : link.GetAcceptedTarget(), c.recorded);
        }
    }
}
