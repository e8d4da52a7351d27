// The message box every program shows, on the test display under its
// window manager: each kind of box over a frame, answered from the keyboard
// as a user answers it once the box has the focus. Escape and the window
// manager's close (Alt+F4) answer what changes nothing; Enter takes the
// default button.
#include "afx/ui/messagebox.h"

#include "tests/common/testsupport.h"
#include "tests/common/wxtestenv.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

using namespace winapi;
using kelm::test::ShellOutput;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(
    new kelm::test::WxTestEnvironment("afx_messagebox_gui_test", {.failOnAsserts = true}));

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The name of the window that has the keyboard focus.
std::string ActiveWindowName() { return Trimmed(ShellOutput("xdotool getactivewindow getwindowname 2>/dev/null")); }

// The box as it is shown: the text it got, and the dialog, so that a box
// that never gets the focus can still be ended.
class SeenBox : public wxModalDialogHook {
public:
    SeenBox() { Register(); }
    ~SeenBox() override { Unregister(); }
    std::string text;
    std::atomic<wxDialog*> dialog{nullptr};

protected:
    int Enter(wxDialog* d) override
    {
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(d))
            text = box->GetMessage().utf8_string();
        dialog = d;
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { dialog = nullptr; }
};

// Presses `key` on the display once the window named `caption` has the
// focus, from a thread of its own while the box runs its modal loop; again
// after a while when a loaded display lost it. A box that never gets the
// focus is ended after half a minute and counts as not focused. With a
// screenshot named, the screen is taken just before the first key.
class KeyWhenFocused {
public:
    KeyWhenFocused(const std::string& caption, const std::string& key, SeenBox& seen,
                   const std::string& screenshot = {})
        : m_thread([this, caption, key, screenshot, &seen] {
              auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
              auto next = std::chrono::steady_clock::now();
              while (!m_done && std::chrono::steady_clock::now() < deadline) {
                  if (std::chrono::steady_clock::now() >= next && ActiveWindowName() == caption) {
                      if (!focused && !screenshot.empty()) {
                          std::this_thread::sleep_for(std::chrono::milliseconds(300));
                          const auto out = std::filesystem::path(KELM_TEST_OUTPUT) / "afx_messagebox_gui_test";
                          std::filesystem::create_directories(out);
                          ShellOutput("import -window root '" + (out / screenshot).string() + "'");
                          std::printf("screenshot: %s\n", (out / screenshot).c_str());
                      }
                      focused = true;
                      ShellOutput("xdotool key " + key + " 2>/dev/null");
                      next = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
              if (!m_done)
                  wxTheApp->CallAfter([&seen] {
                      if (wxDialog* d = seen.dialog.load(); d && d->IsModal())
                          d->EndModal(wxID_ABORT);
                  });
          })
    {
    }
    ~KeyWhenFocused()
    {
        m_done = true;
        m_thread.join();
    }
    std::atomic<bool> focused{false};

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

struct BoxCase {
    UINT style;
    const char* key;
    int answer;
};

} // namespace

TEST(MessageBox, EscapeAndTheWindowManagersCloseAnswerWhatChangesNothing)
{
    // The frame the boxes belong to, as a program's main window.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Owner", wxPoint(100, 100), wxSize(700, 500));
    frame->Show();
    const BoxCase cases[] = {
        {MB_OK | MB_ICONINFORMATION, "Escape", IDOK},
        {MB_OK | MB_ICONERROR, "alt+F4", IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, "Escape", IDCANCEL},
        {MB_OKCANCEL | MB_ICONQUESTION, "alt+F4", IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, "Escape", IDNO},
        {MB_YESNO | MB_ICONQUESTION, "alt+F4", IDNO},
        {MB_YESNOCANCEL | MB_ICONQUESTION, "Escape", IDCANCEL},
        {MB_YESNOCANCEL | MB_ICONEXCLAMATION, "alt+F4", IDCANCEL},
        // The keys still answer: Enter is the default button.
        {MB_YESNO | MB_ICONQUESTION, "Return", IDYES},
        {MB_OKCANCEL, "Return", IDOK},
    };
    int n = 0;
    for (const BoxCase& c : cases) {
        const std::string caption = "Box " + std::to_string(++n);
        SCOPED_TRACE(caption + ", " + c.key);
        SeenBox seen;
        int answer = 0;
        bool focused = false;
        {
            KeyWhenFocused press(caption, c.key, seen);
            answer = afx::MessageBox(frame, "Delete the group \"Sales\"?", caption, c.style);
            focused = press.focused;
        }
        EXPECT_TRUE(focused) << "the box never had the focus; the focus was on \"" << ActiveWindowName() << "\"";
        EXPECT_EQ(answer, c.answer);
    }
    frame->Destroy();
    wxTheApp->Yield(false);
}

// A Win32 text breaks its lines with "\r\n" (or "\n\r"): one line break
// each in the box, not a blank line.
TEST(MessageBox, WindowsLineBreaksAreOneLineBreak)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Owner", wxPoint(300, 200), wxSize(800, 600));
    frame->Show();
    SeenBox seen;
    {
        KeyWhenFocused press("Lines", "Escape", seen, "lines.png");
        EXPECT_EQ(afx::MessageBox(frame, "Path not exists\r\n/srv/data.\n\rCreate this folder ?", "Lines",
                                  MB_YESNO | MB_ICONQUESTION),
                  IDNO);
    }
    EXPECT_EQ(seen.text, "Path not exists\n/srv/data.\nCreate this folder ?");
    frame->Destroy();
    wxTheApp->Yield(false);
}
