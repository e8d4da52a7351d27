// The model's history: the modified mark through steps, saves and changes
// made outside it, and each copy's mark through its own saves; combined
// steps; edits recorded from the state before and after; a comment appended
// to a symbol.
#include "tests/platform/diagram/fixtures.h"

#include "diagram/odcommand.h"
#include "diagram/odmodel.h"
#include "diagram/odref.h"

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

    bool Move(CODComponent* c, int dx)
    {
        auto* cmd = new CODMoveCommand(&model);
        CODComponentSet one;
        one.Add(c);
        cmd->SetComponents(one);
        cmd->SetOffset(dx, 0);
        return model.ExecuteCommand(cmd);
    }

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

} // namespace
