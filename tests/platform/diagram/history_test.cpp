// The model's history: the modified mark through steps, saves and changes
// made outside it, and each copy's mark through its own saves; combined
// steps; edits recorded from the state before and after; a comment appended
// to a symbol.
#include "tests/platform/diagram/fixtures.h"

#include "diagram/odcommand.h"
#include "diagram/odmodel.h"
#include "diagram/odref.h"

#include <gtest/gtest.h>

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

    CODModel model;
    CODSymbolComponent* a = nullptr;
    CODSymbolComponent* b = nullptr;
};

// Each letter is one action: m a step (a move), u undo, r redo, s a save
// (the mark cleared), x a change marked outside the history. The mark after
// each action is given as 1 (modified) or 0.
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
    for (const Case& c : cases) {
        model.RemoveAllComponents();
        SetUp();
        model.ClearHistory();
        std::string marks;
        for (const char* p = c.actions; *p; ++p) {
            switch (*p) {
            case 'm': ASSERT_TRUE(Move(a, 10)); break;
            case 'u': ASSERT_TRUE(model.Undo()); break;
            case 'r': ASSERT_TRUE(model.Redo()); break;
            case 's': model.SetModified(false); break;
            case 'x': model.SetModified(true); break;
            }
            marks += model.IsModified() ? '1' : '0';
        }
        EXPECT_EQ(marks, c.marks) << c.actions;
    }
}

// Two copies, each written at its own step: d writes the first, f the
// second; the others as above. Each copy's mark after each action, first
// copy then second.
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
    for (const Case& c : cases) {
        model.RemoveAllComponents();
        SetUp();
        model.ClearHistory();
        std::string marks;
        for (const char* p = c.actions; *p; ++p) {
            switch (*p) {
            case 'm': ASSERT_TRUE(Move(a, 10)); break;
            case 'u': ASSERT_TRUE(model.Undo()); break;
            case 'r': ASSERT_TRUE(model.Redo()); break;
            case 'd': model.SetModified(false, 0); break;
            case 'f': model.SetModified(false, 1); break;
            case 'x': model.SetModified(true); break;
            }
            if (!marks.empty())
                marks += ' ';
            marks += model.IsModified(0) ? '1' : '0';
            marks += model.IsModified(1) ? '1' : '0';
        }
        EXPECT_EQ(marks, c.marks) << c.actions;
    }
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
