// The model's history: the modified mark through steps, saves and changes
// made outside it, and each copy's mark through its own saves; combined
// steps; edits recorded from the state before and after; a comment appended
// to a symbol; an undo or redo that fails.
#include "tests/platform/diagram/fixtures.h"

#include "diagram/odcommand.h"
#include "diagram/odmodel.h"
#include "diagram/odref.h"

#include "afx/object.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using odtest::MakeSymbol;

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = MakeSymbol("A", 0, 0);
        b = MakeSymbol("B", 300, 0);
        model.AppendComponent(a);
        model.AppendComponent(b);
        model.SetModified(false);
    }

    CODMoveCommand* NewMove(CODComponent* c, int dx)
    {
        auto* cmd = new CODMoveCommand(&model);
        CODComponentSet one;
        one.Add(c);
        cmd->SetComponents(one);
        cmd->SetOffset(dx, 0);
        return cmd;
    }
    bool Move(CODComponent* c, int dx) { return model.ExecuteCommand(NewMove(c, dx)); }

    // Runs each action on the model as it stood after SetUp, with no
    // history: m a step (a move), u undo, r redo, s a save (every mark
    // cleared), d and f a save of the first and of the second copy, x a
    // change marked outside the history. What mark reads after each action,
    // one after the other.
    std::string Marks(const char* actions, const std::function<std::string()>& mark)
    {
        model.RemoveAllComponents();
        SetUp();
        model.ClearHistory();
        std::string marks;
        for (const char* p = actions; *p; ++p) {
            switch (*p) {
            case 'm': EXPECT_TRUE(Move(a, 10)); break;
            case 'u': EXPECT_TRUE(model.Undo()); break;
            case 'r': EXPECT_TRUE(model.Redo()); break;
            case 's': model.SetModified(false); break;
            case 'd': model.SetModified(false, 0); break;
            case 'f': model.SetModified(false, 1); break;
            case 'x': model.SetModified(true); break;
            }
            marks += mark();
        }
        return marks;
    }

    CODModel model;
    CODSymbolComponent* a = nullptr;
    CODSymbolComponent* b = nullptr;
};

// The modified mark after each action (see Marks): 1 modified, 0 not.
TEST_F(HistoryTest, TheModifiedMarkFollowsEverySequence)
{
    struct Case {
        const char* actions;
        const char* marks;
    };
    const Case cases[] = {
        {"mumu", "1010"},
        {"mxu", "111"},             // the outside change stays after the step is undone
        {"xmu", "111"},
        {"msxur", "10111"},         // saved, then changed outside: nothing brings the saved state back
        {"mmsuumm", "1101111"},     // saved after two steps, both undone, two new ones
        {"mmsuurr", "1101110"},     // ... redone instead: as saved
        {"msur", "1010"},
        {"mumxsur", "1011010"},     // a save clears the outside change: the step is undone and redone cleanly
        {"msmsuu", "101011"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Marks(c.actions, [this] { return std::string(model.IsModified() ? "1" : "0"); }), c.marks)
            << c.actions;
}

// Two copies, each written at its own step: each copy's mark after each
// action, the first copy's then the second's.
TEST_F(HistoryTest, EachCopysMarkFollowsTheStepItWasWrittenAt)
{
    struct Case {
        const char* actions;
        const char* marks;
    };
    const Case cases[] = {
        {"mf", "11 10"},
        {"mfu", "11 10 01"},           // back where the first copy was written
        {"mfur", "11 10 01 10"},
        {"mdmfu", "11 01 11 10 01"},
        {"mdfmu", "11 01 00 11 00"},
        {"fmdmuu", "00 11 01 11 01 10"},
        {"mfxu", "11 10 11 11"},       // changed outside: no undo reaches either copy again
        {"mfum", "11 10 01 11"},       // a new step after the undo: the file's step is gone
        {"mfumu", "11 10 01 11 01"},
    };
    auto both = [this] {
        return std::string(model.IsModified(0) ? "1" : "0") + (model.IsModified(1) ? "1" : "0") + " ";
    };
    for (const Case& c : cases)
        EXPECT_EQ(Marks(c.actions, both), std::string(c.marks) + " ") << c.actions;
}

TEST_F(HistoryTest, CombinedStepsUndoAsOneAndASaveBetweenThemIsLost)
{
    ASSERT_TRUE(Move(a, 10));
    ASSERT_TRUE(Move(a, 10));
    model.SetModified(false); // saved between the two that become one
    ASSERT_TRUE(Move(a, 10));
    CODCommandHistory* history = model.GetDelegate();
    EXPECT_FALSE(history->CombineLast(4));
    ASSERT_TRUE(history->CombineLast(2));
    EXPECT_EQ(history->GetUndoCount(), 2);
    ASSERT_TRUE(model.Undo());
    EXPECT_EQ(a->GetBounds().left, 10);
    EXPECT_TRUE(model.IsModified()) << "the saved state lay inside the combined step";
    ASSERT_TRUE(model.Redo());
    EXPECT_EQ(a->GetBounds().left, 30);

    // Saved after the last step: combining keeps that place.
    model.SetModified(false);
    ASSERT_TRUE(history->CombineLast(2));
    ASSERT_TRUE(model.Undo());
    EXPECT_EQ(a->GetBounds().left, 0);
    ASSERT_TRUE(model.Redo());
    EXPECT_FALSE(model.IsModified());
}

TEST_F(HistoryTest, AnEditMadeDirectlyIsOneStepOfWhatItChanged)
{
    auto* label = new CODTextComponent;
    label->SetName("Label");
    label->SetText("before");
    label->SetTextRect(CRect(-40, 5, 40, 25));
    a->AppendChild(label);
    a->UpdateBounds();

    auto* unchanged = new CODStateCommand(&model, "Nothing");
    EXPECT_FALSE(model.ExecuteCommand(unchanged)) << "nothing changed, no step";

    auto* step = new CODStateCommand(&model, "Edit");
    label->SetText("after");
    label->SetTextRect(CRect(-40, 5, 60, 45));
    a->SetProperty(CODIntProperty(OD_PROP_COMMENT, 7));
    b->SetVisible(false);
    ASSERT_TRUE(model.ExecuteCommand(step));
    EXPECT_TRUE(model.IsModified());
    EXPECT_EQ(model.GetDelegate()->GetUndoCount(), 1);

    ASSERT_TRUE(model.Undo());
    EXPECT_EQ(label->GetText(), "before");
    EXPECT_EQ(label->GetTextRect(), CRect(-40, 5, 40, 25));
    EXPECT_EQ(a->GetProperty(OD_PROP_COMMENT), nullptr);
    EXPECT_TRUE(b->IsVisible());
    EXPECT_FALSE(model.IsModified());
    ASSERT_TRUE(model.Redo());
    EXPECT_EQ(label->GetText(), "after");
    EXPECT_EQ(label->GetTextRect(), CRect(-40, 5, 60, 45));
    ASSERT_NE(a->GetProperty(OD_PROP_COMMENT), nullptr);
    EXPECT_FALSE(b->IsVisible());
    EXPECT_TRUE(model.IsModified());
}

TEST_F(HistoryTest, AChildAppendedAsAStepGoesAndComesBackWithItsParentsBounds)
{
    const CRect bounds = a->GetBounds();
    CODRef<CODTextComponent> note(new CODTextComponent);
    ASSERT_TRUE(model.ExecuteCommand(new CODAppendChildCommand(&model, a, note.get())));
    EXPECT_EQ(note->GetParent(), a);
    note->SetTextRect(CRect(-50, 62, 50, 82));
    model.UpdateComponent(a);
    ASSERT_TRUE(model.Undo());
    EXPECT_EQ(note->GetParent(), nullptr);
    EXPECT_EQ(a->GetBounds(), bounds);
    ASSERT_TRUE(model.Redo());
    EXPECT_EQ(note->GetParent(), a);
    EXPECT_EQ(note->GetModelBounds(), CRect(0, 62, 100, 82)) << "in the symbol's own space";
    // A child that has a parent already is not appended again.
    EXPECT_FALSE(model.ExecuteCommand(new CODAppendChildCommand(&model, b, note.get())));
}

// A step that cannot be undone (or redone) the first times it is asked to.
class FailingCommand : public CODCommand {
public:
    FailingCommand(CODModel* model, int undoFailures, int redoFailures)
        : CODCommand(model), m_undoFailures(undoFailures), m_redoFailures(redoFailures)
    {
    }
    bool Execute() override { return true; }
    void Unexecute() override
    {
        if (m_undoFailures > 0 && m_undoFailures--)
            throw CException("cannot undo");
    }
    void Reexecute() override
    {
        if (m_redoFailures > 0 && m_redoFailures--)
            throw CException("cannot redo");
    }
    std::string GetName() const override { return "Failing"; }

private:
    int m_undoFailures, m_redoFailures;
};

// A symbol with a value of its own, which (nor its geometry) cannot be read
// back the first times it is asked to.
class FragileSymbol : public CODSymbolComponent {
public:
    std::int32_t value = 0;
    int readFailures = 0;

    void SerializeGeometry(CArchive& ar) override
    {
        if (!ar.IsStoring() && readFailures > 0 && readFailures--)
            throw CException("unreadable");
        CODSymbolComponent::SerializeGeometry(ar);
    }

protected:
    void SerializeValues(CArchive& ar) override
    {
        CODSymbolComponent::SerializeValues(ar);
        if (ar.IsStoring()) {
            ar << value;
            return;
        }
        if (readFailures > 0 && readFailures--)
            throw CException("unreadable");
        ar >> value;
    }
};

// A step that fails to undo or redo goes back where it was: whatever of it
// ran is taken back, it stays on its list, the history is not left busy, the
// mark is unchanged, a later edit is a step of its own, and asked again (now
// that it can) the step runs.
TEST_F(HistoryTest, AStepThatFailsStaysWhereItWasAndTheHistoryGoesOn)
{
    struct Case {
        const char* name;
        // Makes the step on a and on a fragile symbol.
        std::function<void(FragileSymbol&)> make;
        bool failsOnRedo;
    };
    const Case cases[] = {
        {"a move, then a command whose undo fails, as one step",
         [this](FragileSymbol&) {
             auto* step = new CODCompoundCommand(&model);
             step->Add(new FailingCommand(&model, 1, 0));
             step->Add(NewMove(a, 10));
             ASSERT_TRUE(model.ExecuteCommand(step));
         },
         false},
        {"the same step, whose redo fails",
         [this](FragileSymbol&) {
             auto* step = new CODCompoundCommand(&model);
             step->Add(NewMove(a, 10));
             step->Add(new FailingCommand(&model, 0, 1));
             ASSERT_TRUE(model.ExecuteCommand(step));
         },
         true},
        {"a move of two symbols, the second of which cannot be read back",
         [this](FragileSymbol& fragile) {
             CODMoveCommand* move = NewMove(a, 10);
             CODComponentSet two;
             two.Add(a);
             two.Add(&fragile);
             move->SetComponents(two);
             fragile.readFailures = 1;
             ASSERT_TRUE(model.ExecuteCommand(move));
         },
         false},
        {"an edit of two symbols, the second of which cannot be read back",
         [this](FragileSymbol& fragile) {
             auto* step = new CODStateCommand(&model, "Edit");
             a->OffsetBy(10, 0);
             fragile.value = 1;
             fragile.readFailures = 1;
             ASSERT_TRUE(model.ExecuteCommand(step));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.RemoveAllComponents();
        SetUp();
        auto* fragile = new FragileSymbol;
        model.AppendComponent(fragile);
        model.SetModified(false);
        model.ClearHistory();
        c.make(*fragile);
        CODCommandHistory* history = model.GetDelegate();
        if (c.failsOnRedo) {
            ASSERT_TRUE(model.Undo());
        }
        const int undos = history->GetUndoCount(), redos = history->GetRedoCount();
        const CRect bounds = a->GetBounds();
        const std::int32_t value = fragile->value;
        const bool modified = model.IsModified();

        EXPECT_THROW(c.failsOnRedo ? model.Redo() : model.Undo(), CException);
        EXPECT_FALSE(history->IsBusy());
        EXPECT_EQ(history->GetUndoCount(), undos);
        EXPECT_EQ(history->GetRedoCount(), redos);
        EXPECT_EQ(a->GetBounds(), bounds) << "what ran of the step is taken back";
        EXPECT_EQ(fragile->value, value);
        EXPECT_EQ(model.IsModified(), modified);

        // Asked again, the step runs.
        ASSERT_TRUE(c.failsOnRedo ? model.Redo() : model.Undo());
        EXPECT_EQ(a->GetBounds().left, c.failsOnRedo ? 10 : 0);
        EXPECT_EQ(fragile->value, 0);
        EXPECT_EQ(model.IsModified(), c.failsOnRedo);

        // The next edit is a step of its own.
        const int steps = history->GetUndoCount();
        ASSERT_TRUE(Move(b, 5));
        EXPECT_EQ(history->GetUndoCount(), steps + 1);
        ASSERT_TRUE(model.Undo());
        EXPECT_EQ(b->GetBounds().left, 300);
    }
}

} // namespace
