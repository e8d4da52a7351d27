/*
 * Tests the installer's message box, folder and progress-text helpers by sending every box through
 * a scripted prompt that records it. The fixture installs a fresh TestPrompt process-wide before
 * each test body and clears it afterwards. ShowMessage, ShowMessageId and EnsureFolder calls
 * therefore land in Calls() in order, and the buttons queued with Answer are what those calls
 * return. The fixture's RunContext picks the language that chooses each caption and text: 0 for
 * English, 1 for Russian. The last test checks that a context's own prompt, clock, kit folder and
 * cancel event override the process-wide ones without leaking into a plain context.
 */
#include "installer/commands/commander.h"
#include "installer/common/utils.h"
#include "resources/dorvik/dorvikstrings.h"

#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace dorvik;
using namespace winapi;
namespace fs = std::filesystem;

namespace {

// A non-null handle given to PromptOwner; the tests compare the owner recorded for each box
// against it to tell a window-owned box from one owned by the desktop.
const HWND kWindow = reinterpret_cast<HWND>(0x1234);

// Answers the process's questions from a script in one language, and puts
// the silent prompt back afterwards.
class ScriptedPrompt : public ::testing::Test {
protected:
    // Installing in SetUp, before the test body, means even the first box is recorded; clearing in
    // TearDown stops a later test from writing into this fixture's prompt.
    void SetUp() override { SetPrompt(m_prompt); }
    void TearDown() override { SetPrompt(nullptr); }
    // Queued answers come back one per box, in order, so Answer({IDNO, IDYES}) makes the next two
    // boxes return IDNO and then IDYES.
    void Answer(std::initializer_list<int> answers) { m_prompt->Script(answers); }
    std::vector<TestPrompt::Call> Calls() const { return m_prompt->Calls(); }

    // A new prompt for each fixture instance, so each test starts with an empty call log and an
    // empty script.
    std::shared_ptr<TestPrompt> m_prompt = std::make_shared<TestPrompt>();
    // Language stays 0 unless a test calls SetLanguage, which is why tests that never set it
    // expect English captions such as "Error".
    RunContext m_run;
};

// Keeps each SetLineText call as a (line, text) pair and ignores range, position and stepping, so
// the progress test sees exactly which text reached which line.
struct LineTexts : IProgress {
    std::vector<std::pair<int, std::string>> texts;
    void SetLineText(int line, const std::string& text) override { texts.emplace_back(line, text); }
    void SetRange(int, int) override {}
    void SetPos(int, int) override {}
    void StepIt(int) override {}
    void ShowThirdLine(bool) override {}
};

} // namespace

// Index 0 gives the English form and 1 the Russian one, while the title has the same form in both.
// An id with no entry (1 here) gives an empty string in both languages. EXPECT_STREQ tells a null
// pointer apart from "", so this also shows that no null comes back.
TEST(DorvikStrings, PairsByLanguageAndOneFormForTheTitle)
{
    EXPECT_STREQ(res::LoadString(res::IDS_ERROR, 0), "Error");
    EXPECT_STREQ(res::LoadString(res::IDS_ERROR, 1), "Ошибка");
    EXPECT_STREQ(res::LoadString(res::IDS_MESSAGE, 0), "Message");
    EXPECT_STREQ(res::LoadString(res::IDS_APP_TITLE, 0), "Dorvik");
    EXPECT_STREQ(res::LoadString(res::IDS_APP_TITLE, 1), "Dorvik");
    EXPECT_STREQ(res::LoadString(1, 0), "");
    EXPECT_STREQ(res::LoadString(1, 1), "");
}

TEST_F(ScriptedPrompt, ShowMessageOwnsTheBoxByAParentThatHasAWindowElseTheDesktop)
{
    // One parent has a window and one does not. A box is owned by the parent's window when there
    // is one, and by nothing when the parent has no window or is null.
    auto shown = std::make_shared<PromptOwner>(kWindow);
    auto closed = std::make_shared<PromptOwner>();
    struct Case {
        std::shared_ptr<PromptOwner> parent;
        int language;
        HWND owner;
        const char* caption;
    } cases[] = {
        {shown, 0, kWindow, "Error"},
        {closed, 0, nullptr, "Error"},
        {nullptr, 0, nullptr, "Error"},
        {shown, 1, kWindow, "Ошибка"},
        {nullptr, 1, nullptr, "Ошибка"},
    };
    // Each pass queues exactly one IDOK and shows exactly one box, so calls[i] lines up with
    // cases[i]; the size assertion guards the index loop below.
    for (const auto& c : cases) {
        m_run.SetLanguage(c.language);
        Answer({IDOK});
        EXPECT_EQ(ShowMessage(m_run, c.parent, "Step 3 failed"), IDOK);
    }
    auto calls = Calls();
    ASSERT_EQ(calls.size(), std::size(cases));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(calls[i].shown);
        EXPECT_EQ(calls[i].owner, cases[i].owner);
        EXPECT_EQ(calls[i].text, "Step 3 failed");
        EXPECT_EQ(calls[i].caption, cases[i].caption);
        // Without a style argument, every box is recorded with style 16, whatever the language or
        // parent.
        EXPECT_EQ(calls[i].style, 16u);
    }
}

TEST_F(ScriptedPrompt, ShowMessageTakesCaptionAndStyleAndReturnsTheButton)
{
    // The first two boxes run in Russian: the IDS_MESSAGE caption becomes the Russian word, and
    // ShowMessageId looks its text up by id in the same language.
    m_run.SetLanguage(1);
    Answer({IDNO, IDYES});
    EXPECT_EQ(ShowMessage(m_run, nullptr, "Пропустить шаги?", res::IDS_MESSAGE, MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(ShowMessageId(m_run, nullptr, res::IDS_CREATE_FOLDER, res::IDS_MESSAGE, MB_YESNO), IDYES);
    m_run.SetLanguage(0);
    // Back in English with defaults only, the box gets caption "Error" and an error-icon OK style.
    // The script is empty by now, yet the box still returns IDOK.
    EXPECT_EQ(ShowMessageId(m_run, nullptr, res::IDS_CANNOT_CREATE_FOLDER), IDOK);

    auto calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].caption, "Сообщение");
    EXPECT_EQ(calls[0].style, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(calls[1].text, "Создать этот каталог ?");
    EXPECT_EQ(calls[2].text, "Can not create folder !");
    EXPECT_EQ(calls[2].caption, "Error");
    EXPECT_EQ(calls[2].style, MB_ICONERROR | MB_OK);
}

TEST_F(ScriptedPrompt, AWorkerAsksThroughTheProcessPrompt)
{
    Answer({IDYES});
    int answer = 0;
    // The worker calls ShowMessage with the fixture's context and still reaches the process-wide
    // prompt and its script; join makes the worker's write to answer visible before it is read.
    std::thread worker([&] { answer = ShowMessage(m_run, nullptr, "Continue?", res::IDS_MESSAGE, MB_YESNO); });
    worker.join();
    EXPECT_EQ(answer, IDYES);
    ASSERT_EQ(Calls().size(), 1u);
}

TEST_F(ScriptedPrompt, EnsureFolderPassesAFolderThatIsThereWithoutAsking)
{
    kelm::test::TempDir dir;
    auto parent = std::make_shared<PromptOwner>(kWindow);
    // A folder that exists passes with the offer on or off, and no box is shown in either case.
    EXPECT_TRUE(EnsureFolder(m_run, parent, dir.path().string(), true));
    EXPECT_TRUE(EnsureFolder(m_run, parent, dir.path().string(), false));
    EXPECT_TRUE(Calls().empty());
}

TEST_F(ScriptedPrompt, EnsureFolderOffersToCreateEveryMissingLevel)
{
    kelm::test::TempDir dir;
    auto parent = std::make_shared<PromptOwner>(kWindow);
    // Three missing levels below the temporary folder, the last one spelled with non-ASCII
    // letters.
    std::string path = (dir / "Data/2024/Журнал").string();
    std::string question = "Path not exists\n" + path + ". \nCreate this folder ?";
    auto before = fs::current_path();

    Answer({IDNO});
    // A NO leaves nothing behind, not even the first missing level.
    EXPECT_FALSE(EnsureFolder(m_run, parent, path, true));
    EXPECT_FALSE(fs::exists(dir / "Data"));

    Answer({IDYES});
    // A YES creates the whole chain in one call and leaves the current directory as it was.
    EXPECT_TRUE(EnsureFolder(m_run, parent, path, true));
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(fs::current_path(), before);

    auto calls = Calls();
    // There is one question per attempt, not per level: two attempts give two boxes, each with the
    // full path, the parent's window as owner and a yes/no question style.
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.owner, kWindow);
        EXPECT_EQ(call.text, question);
        EXPECT_EQ(call.caption, "Message");
        EXPECT_EQ(call.style, MB_YESNO | MB_ICONQUESTION);
    }
}

// The refusal names the folder and the system's reason.
TEST_F(ScriptedPrompt, EnsureFolderThatCannotBeCreatedSaysWhyAndFails)
{
    kelm::test::TempDir dir;
    // A file where a folder level should be.
    dir.write("plain", "x");
    const struct {
        std::string path, reason;
    } cases[] = {
        {(dir / "plain/sub").string(), "Неверно задано имя папки."},
        // Even root may not make a folder there.
        {"/sys/kelm-dorvik-test/data", "Отказано в доступе."},
    };
    m_run.SetLanguage(1);
    std::size_t asked = 0;
    // Calls() accumulates across passes, so asked is the index of this pass's first box: pass one
    // reads boxes 0 and 1, pass two reads boxes 2 and 3. Each pass shows the question, answered
    // YES, and then the error box naming the path and the system's reason.
    for (const auto& c : cases) {
        Answer({IDYES});
        EXPECT_FALSE(EnsureFolder(m_run, nullptr, c.path, true)) << c.path;

        auto calls = Calls();
        ASSERT_EQ(calls.size(), asked + 2);
        EXPECT_EQ(calls[asked].text, "Путь не существует\n" + c.path + ". \nСоздать этот каталог ?");
        EXPECT_EQ(calls[asked].caption, "Сообщение");
        EXPECT_EQ(calls[asked + 1].text, "Не удалось создать каталог !\n" + c.path + "\n" + c.reason);
        EXPECT_EQ(calls[asked + 1].caption, "Ошибка");
        EXPECT_EQ(calls[asked + 1].style, MB_ICONERROR | MB_OK);
        asked = calls.size();
    }
}

TEST_F(ScriptedPrompt, EnsureFolderWithoutTheOfferOnlyShowsTheError)
{
    kelm::test::TempDir dir;
    std::string missing = (dir / "missing").string();
    // With the offer off, a missing path and a path that names a file both fail with one error
    // box. That box holds the header, the path and ". " but no question, and nothing is created.
    std::string file = dir.write("file.txt", "x").string();
    EXPECT_FALSE(EnsureFolder(m_run, nullptr, missing, false));
    EXPECT_FALSE(EnsureFolder(m_run, nullptr, file, false));
    EXPECT_FALSE(fs::exists(missing));

    auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, "Path not exists\n" + missing + ". ");
    EXPECT_EQ(calls[1].text, "Path not exists\n" + file + ". ");
    for (const auto& call : calls) {
        EXPECT_EQ(call.caption, "Error");
        EXPECT_EQ(call.style, MB_ICONERROR | MB_OK);
    }
}

TEST_F(ScriptedPrompt, EnsureFolderRefusesAFolderThatCannotBeEntered)
{
    // Root enters every folder: the check runs as an ordinary user.
    kelm::test::TempDir dir;
    fs::create_directory(dir / "locked");
    // RunUnprivileged runs the lambda as an ordinary user and hands back its string, so the whole
    // outcome is packed into one string and compared after it returns.
    std::string report = kelm::test::RunUnprivileged(dir.path(), [&] {
        ::chmod((dir / "locked").c_str(), 0600);
        Answer({IDYES});
        // Mode 0600 leaves the folder present but without search permission. EnsureFolder still
        // asks (answered YES), then fails and reports "Access is denied.", giving the two boxes
        // the report expects.
        bool ensured = EnsureFolder(m_run, nullptr, (dir / "locked").string(), true);
        auto calls = Calls();
        std::string out = (ensured ? "ensured " : "refused ") + std::to_string(calls.size());
        if (calls.size() == 2)
            out += " " + calls[1].text;
        return out;
    });
    EXPECT_EQ(report, "refused 2 Can not create folder !\n" + (dir / "locked").string() + "\nAccess is denied.");
}

TEST_F(ScriptedPrompt, ProgressTextIsShownInTheInterfaceLanguageAndKeptInEnglish)
{
    struct Case {
        int language;
        const char* shown;
    } cases[] = {
        {0, "orders : Refresh Database information ..."},
        {1, "orders : Загрузка информации о базе данных ..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        m_run.SetLanguage(c.language);
        LineTexts progress;
        CCommander commander(m_run, &progress);
        std::string text = "old";
        SetProgressResourceText(commander, res::IDS_REFRESH_DATABASE_INFO, "orders", text);
        EXPECT_EQ(text, "orders : Refresh Database information ...");
        ASSERT_EQ(progress.texts.size(), 1u);
        EXPECT_EQ(progress.texts[0].first, 2);
        EXPECT_EQ(progress.texts[0].second, c.shown);

        // With no progress window, the English text is still written into text.
        CCommander withoutDialog(m_run, nullptr);
        SetProgressResourceText(withoutDialog, res::IDS_REFRESH_DATABASE_INFO, "orders", text);
        EXPECT_EQ(text, "orders : Refresh Database information ...");
    }
}

TEST(RunContext, TwoRunsKeepTheirOwnLanguageKitClockCancelAndPrompt)
{
    // One context gets its own language, kit folder, clock, prompt and cancel event. The default
    // context keeps the process-wide prompt, the real clock and the program folder.
    auto processPrompt = std::make_shared<TestPrompt>();
    auto ownPrompt = std::make_shared<TestPrompt>();
    SetPrompt(processPrompt);
    RunContext russian, plain;
    russian.SetLanguage(1);
    russian.SetKitFolder("/kits/a");
    russian.SetClock([] { return std::time_t(1700000000); });
    russian.SetPrompt(ownPrompt);
    auto cancel = std::make_shared<CManualEvent>();
    russian.SetCancelEvent(cancel);

    EXPECT_FALSE(russian.IsCancelRequested());
    // The context holds the shared event, so setting it after SetCancelEvent is seen at the next
    // query; a context with no event reports false.
    cancel->Set();
    EXPECT_TRUE(russian.IsCancelRequested());
    EXPECT_FALSE(plain.IsCancelRequested());

    // The injected clock returns its fixed value; the default clock is compared with time() within
    // a 5-second margin so a slow machine still passes.
    EXPECT_EQ(russian.Now(), 1700000000);
    EXPECT_LE(std::abs(plain.Now() - std::time(nullptr)), 5);

    // A relative path resolves against the kit folder when one is set and against the program
    // folder otherwise; an absolute path comes back unchanged.
    EXPECT_EQ(russian.ResolvePath("data/a.sql"), "/kits/a/data/a.sql");
    EXPECT_EQ(russian.ResolvePath("/srv/b.sql"), "/srv/b.sql");
    EXPECT_EQ(plain.ResolvePath("a.sql"), GetProgramFolder() + "/a.sql");

    ShowMessageId(russian, nullptr, res::IDS_CANNOT_CREATE_FOLDER);
    ShowMessageId(plain, nullptr, res::IDS_CANNOT_CREATE_FOLDER);
    // This is a plain TEST with no TearDown, so the process prompt is cleared before the
    // assertions that could return early.
    SetPrompt(nullptr);
    ASSERT_EQ(ownPrompt->Calls().size(), 1u);
    EXPECT_EQ(ownPrompt->Calls()[0].caption, res::LoadString(res::IDS_ERROR, 1));
    ASSERT_EQ(processPrompt->Calls().size(), 1u);
    EXPECT_EQ(processPrompt->Calls()[0].caption, "Error");
    // The default context stayed in English even though the other context was set to Russian.
    EXPECT_EQ(processPrompt->Calls()[0].text, res::LoadString(res::IDS_CANNOT_CREATE_FOLDER, 0));
}
