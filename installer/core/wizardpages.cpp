/*
 * Implements the wizard's pages and the helpers they share: the sheet's button and Cancel rules,
 * opening a step's help, telling a local server name from a remote one, and checking whether an
 * INI section lists steps. Each page reads its step into its controls through Exchange(false) when
 * its dialog is made, refreshes its texts and buttons when it becomes active, and checks its
 * fields in OnWizardNext before the sheet moves on. Pages reach their controls, the sheet and the
 * host only through the pointers Attach stores, so Attach must come before any handler. The setup
 * pages keep per-folder drive and free-space figures that RefreshFreeSpace fills and
 * CheckDiskSpace reads. MakeWizardPage builds the page that matches a step's kind.
 */
#include "installer/core/wizardpages.h"

#include "installer/common/utils.h"
#include "winapi/folders.h"
#include "winapi/settings/ini.h"
#include "winapi/shell.h"
#include "winapi/text.h"
#include "dmo/error.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace dorvik {

namespace {

// Formats one long long into a 64-byte buffer; the pattern must expect exactly one %lld, and
// longer output is cut at 63 characters.
std::string format(const char* pattern, long long value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// Returns the owner's INI path, or a static empty string when the step has no owner, so callers
// always get a reference that outlives the call.
const std::string& iniOf(const TBase& step)
{
    static const std::string none;
    return step.m_pOwner ? step.m_pOwner->GetIniPath() : none;
}

// With an owner, the owner expands the text and also receives the step and the escape flag;
// without one, the step expands the text itself and the flag has no effect.
void expand(const TBase& step, std::string& text, bool withEscapes)
{
    if (step.m_pOwner)
        step.m_pOwner->ExpandMacros(text, &step, withEscapes);
    else
        step.ExpandMacros(text);
}

// An empty prefix never matches, so an empty computer name cannot make every server count as
// local.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// --- the sheet's rules ---------------------------------------------------------

SheetButtons SheetButtonsFor(std::size_t index, std::size_t count, const TBase& step)
{
    // The fourth field is on only when the step has info text. For a count of 3, index 0 turns
    // Back off, and index 2 turns Next off and Finish on. With a count of 1, index 0 takes the
    // first branch, so Next stays on and Finish stays off.
    SheetButtons buttons{true, true, false, !step.m_strInfo.empty()};
    if (index == 0) {
        buttons.back = false;
    } else if (index + 1 >= count) {
        buttons.next = false;
        buttons.finish = true;
    }
    return buttons;
}

// True only when the user answers Yes.
bool ConfirmSheetCancel(const RunContext& run, const std::shared_ptr<winapi::PromptOwner>& owner)
{
    return ShowMessageId(run, owner, res::IDS_ASK_EXIT, res::IDS_APP_TITLE, winapi::MB_YESNO | winapi::MB_ICONQUESTION) ==
           winapi::IDYES;
}

// With no step or no info text, the user hears a beep and nothing opens. A URL is opened as
// written; any other text is a kit path resolved against the run's folders.
void OpenStepHelp(const RunContext& run, const std::shared_ptr<winapi::PromptOwner>& owner, const TBase* step)
{
    if (!step || step->m_strInfo.empty()) {
        run.Prompt()->Beep();
        return;
    }
    const std::string& info = step->m_strInfo;
    std::string target = winapi::IsUrl(info) ? info : run.ResolvePath(winapi::FromKitPath(info));
    // A result above 32 counts as success; anything else beeps and shows the info text as written,
    // not the resolved path.
    if (winapi::ShellOpen(target) > 32)
        return;
    run.Prompt()->Beep();
    ShowMessage(run, owner, run.Text(res::IDS_FILE_NOT_FOUND) + " :\n" + info);
}

namespace {

// An address of this computer's loopback (127.0.0.0/8, ::1), with or
// without a port ("127.0.0.1:5433", "[::1]:5433", "::1,5433").
bool isLoopbackAddress(const std::string& server)
{
    std::string host = server;
    if (!host.empty() && host[0] == '[') {
        std::size_t close = host.find(']');
        host = host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
        bool ipv6 = std::count(host.begin(), host.end(), ':') > 1;
        host = host.substr(0, host.find_first_of(ipv6 ? ",\\" : ",:\\"));
    }
    in_addr v4{};
    in6_addr v6{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

} // namespace

bool IsLocalServerName(const std::string& server, const std::string& computerName)
{
    // The server counts as local when it starts with "(local)", ".", "/" or a loopback address, or
    // when its upper-cased text starts with the upper-cased computer name or "LOCALHOST". Matching
    // on a prefix lets a name with an instance suffix still count as local.
    if (startsWith(server, "(local)") || startsWith(server, ".") || startsWith(server, "/") ||
        isLoopbackAddress(server))
        return true;
    std::string upper = winapi::Utf8Upper(server);
    return startsWith(upper, winapi::Utf8Upper(computerName)) || startsWith(upper, "LOCALHOST");
}

// Reads StopCount, defaulting to 10; a value of 0 or text that does not parse also gives 10. The
// keys checked are the prefix plus "Step1" up to "StepN". For example, prefix "bcp_" with a count
// of 3 checks bcp_Step1, bcp_Step2 and bcp_Step3 and returns true at the first non-empty one. A
// negative count checks nothing and returns false.
bool SectionHasSteps(const std::string& iniPath, const std::string& section, const std::string& prefix)
{
    std::string stopCount;
    winapi::GetPrivateProfileString(section.c_str(), "StopCount", "10", stopCount, 20, iniPath);
    int count = std::atoi(stopCount.c_str());
    if (count == 0)
        count = 10;
    for (int n = 1; n <= count; ++n)
        if (!ReadIniString(section, (prefix + "Step" + std::to_string(n)).c_str(), "", iniPath).empty())
            return true;
    return false;
}

// The 15 controls of the folder area, built once. CPagePatch hides all of them together when its
// step asks for that.
const std::vector<int>& FolderControlIds()
{
    static const std::vector<int> ids = {ctl::Folder1Label, ctl::Folder2Label, ctl::Folder1,    ctl::Folder2,
                                         ctl::Browse1,      ctl::Browse2,      ctl::Free1,      ctl::Need1,
                                         ctl::Free2,        ctl::Need2,        ctl::Free1Label, ctl::Need1Label,
                                         ctl::Free2Label,   ctl::Need2Label,   ctl::LocationFrame};
    return ids;
}

// --- CPageBase -------------------------------------------------------------------

void CPageBase::Attach(IPageControls& controls, IWizardSheet& sheet, IWizardHost& host)
{
    // The pointers are not owned, and every handler below dereferences them without a check.
    m_controls = &controls;
    m_sheet = &sheet;
    m_host = &host;
}

std::string CPageBase::Text(int id) const { return Context().Text(id); }

// Only dmo::Error is caught, and its description is shown to the user. Any other exception passes
// to the caller.
bool CPageBase::ServerCall(const std::function<void()>& call)
{
    try {
        call();
        return true;
    } catch (const dmo::Error& e) {
        ShowMessage(Context(), Owner(), e.description);
        return false;
    }
}

// Fills the controls from the step. Page types that do not override Exchange show nothing from
// their step here.
void CPageBase::OnInitDialog() { Exchange(false); }

// Texts are refreshed before the buttons are updated, so a language change made on another page
// shows up when this page becomes active.
void CPageBase::OnSetActive()
{
    RefreshTexts();
    m_sheet->UpdateButtons();
}

// Language 1 reads the key ending in "R" and any other language reads the one ending in "E". The
// caption is limited to 100 characters, and macros are expanded without escapes, unlike the
// context text.
std::string CPageBase::GetCaption() const
{
    std::string caption;
    winapi::GetPrivateProfileString(GetSectionName().c_str(), Context().Language() == 1 ? "CaptionR" : "CaptionE",
                                    "", caption, 100, iniOf(m_step));
    expand(m_step, caption, false);
    return caption;
}

std::string CPageBase::GetContext() const
{
    std::string context =
        ReadIniString(GetSectionName(), Context().Language() == 1 ? "ContextR" : "ContextE", "", iniOf(m_step));
    expand(m_step, context, true);
    return context;
}

void CPageBase::RefreshTexts()
{
    m_sheet->SetSheetTitle(GetCaption());
    // The context control is optional per page, so its text is set only where the control exists.
    if (m_controls->Has(ctl::Context))
        m_controls->SetText(ctl::Context, GetContext());
    m_sheet->SetButtonTexts();
}

// --- CPageStart ------------------------------------------------------------------

void CPageStart::OnInitDialog()
{
    CPageBase::OnInitDialog();
    bool russian = Context().Language() == 1;
    m_controls->SetCheck(ctl::Russian, russian);
    m_controls->SetCheck(ctl::English, !russian);
}

void CPageStart::OnCommand(int id)
{
    // Acts only for the two language radios, and only when the one clicked is now checked. The
    // host then switches the language, and this page's own texts are redrawn at once.
    if ((id != ctl::English && id != ctl::Russian) || !m_controls->GetCheck(id))
        return;
    m_host->SetLanguage(id == ctl::Russian ? 1 : 0);
    RefreshTexts();
}

void CPageStart::RefreshTexts()
{
    CPageBase::RefreshTexts();
    m_controls->SetText(ctl::LanguageLabel, Text(res::IDS_LANGUAGE));
    m_controls->SetText(ctl::Russian, Text(res::IDS_RUSSIAN));
    m_controls->SetText(ctl::English, Text(res::IDS_ENGLISH));
}

// --- CPageLicense ----------------------------------------------------------------

void CPageLicense::OnInitDialog()
{
    // The page starts on Decline, so Next stays off until the user picks Accept.
    CPageBase::OnInitDialog();
    m_controls->SetCheck(ctl::Accept, false);
    m_controls->SetCheck(ctl::Decline, true);
    // The file is read whole in binary. The read counts as good only if the file opened and the
    // stream has no bad bit after reading.
    const std::string& name = static_cast<TLicense&>(m_step).m_strLicenseFile;
    std::string content;
    bool read = false;
    if (!name.empty()) {
        std::ifstream in(Context().ResolvePath(winapi::FromKitPath(name)), std::ios::binary);
        if (in) {
            content.assign(std::istreambuf_iterator<char>(in), {});
            read = !in.bad();
        }
    }
    // An empty name, a file that will not open, and a failed read all lead to the same message and
    // leave the license text empty.
    if (!read) {
        ShowMessage(Context(), Owner(), Text(res::IDS_FILE_NOT_FOUND) + "\n\r" + name + " !");
        content.clear();
    }
    m_controls->SetText(ctl::LicenseText, content);
}

void CPageLicense::OnSetActive()
{
    CPageBase::OnSetActive();
    // The Accept rule runs after the base's button update, so it is the rule that holds while the
    // page is shown.
    ApplyButtonRule();
}

void CPageLicense::OnCommand(int id)
{
    if (id == ctl::Accept || id == ctl::Decline)
        ApplyButtonRule();
}

// The second argument follows the Accept radio, so choosing Decline turns it off again.
void CPageLicense::ApplyButtonRule() { m_sheet->SetWizardButtons(true, m_controls->GetCheck(ctl::Accept)); }

void CPageLicense::RefreshTexts()
{
    CPageBase::RefreshTexts();
    m_controls->SetText(ctl::Accept, Text(res::IDS_ACCEPT));
    m_controls->SetText(ctl::Decline, Text(res::IDS_DECLINE));
}

// --- CPageLogin ------------------------------------------------------------------

void CPageLogin::Exchange(bool save)
{
    // On save, only the trusted flag is written back, and only while no connection is live. The
    // server, user and password reach the step through the host when Next connects.
    if (save) {
        // Once connected, the step holds the connection that runs (its
        // login refreshed from the server), not a choice the user typed and
        // then kept from it by answering No to reconnecting.
        if (!m_host->IsLive())
            Login().m_bTrustedConnection = m_controls->GetCheck(ctl::Trusted);
        return;
    }
    m_controls->SetText(ctl::Server, Login().m_strServer);
    m_controls->SetText(ctl::User, Login().m_strUser);
    m_controls->SetText(ctl::Password, Login().m_strPassword);
    m_controls->SetCheck(ctl::Trusted, Login().m_bTrustedConnection);
}

void CPageLogin::OnInitDialog()
{
    CPageBase::OnInitDialog();
    LoginFieldRule();
}

void CPageLogin::LoginFieldRule()
{
    // Any toggle counts as a change, so the reconnect question is asked again on Next.
    m_bChanged = true;
    bool trusted = m_controls->GetCheck(ctl::Trusted);
    // When trusted is checked, the user and password boxes are emptied and greyed. Unchecking it
    // puts back the step's stored user and password, not text typed earlier. If
    // m_bEnableChangeLogin is off, all three controls are locked.
    bool editable = Login().m_bEnableChangeLogin && !trusted;
    m_controls->Enable(ctl::User, editable);
    m_controls->Enable(ctl::Password, editable);
    m_controls->SetText(ctl::User, trusted ? std::string() : Login().m_strUser);
    m_controls->SetText(ctl::Password, trusted ? std::string() : Login().m_strPassword);
    m_controls->Enable(ctl::Trusted, Login().m_bEnableChangeLogin);
}

void CPageLogin::OnCommand(int id)
{
    if (id == ctl::Trusted)
        LoginFieldRule();
}

void CPageLogin::OnChange(int id)
{
    // Editing any of the three connection fields marks the page as changed, which is what triggers
    // the reconnect question when a connection is already live.
    if (id == ctl::Server || id == ctl::User || id == ctl::Password)
        m_bChanged = true;
}

bool CPageLogin::OnWizardNext()
{
    // The guard clears the busy state on every return path below.
    struct Busy {
        IPageControls* c;
        ~Busy() { c->SetBusy(false); }
    } busy{m_controls};
    m_controls->SetBusy(true);

    std::string server = m_controls->GetText(ctl::Server);
    std::string user = m_controls->GetText(ctl::User);
    std::string password = m_controls->GetText(ctl::Password);
    bool trusted = m_controls->GetCheck(ctl::Trusted);
    // An empty server, or an empty user when the login is not trusted, leads to a beep and moves
    // the focus to that field.
    if (server.empty()) {
        Context().Prompt()->Beep();
        m_controls->SetFocus(ctl::Server);
        return false;
    }
    if (!trusted && user.empty()) {
        Context().Prompt()->Beep();
        m_controls->SetFocus(ctl::User);
        return false;
    }
    // A server that is not local needs the user's Yes before any connection is attempted.
    if (!IsLocalServerName(server, GetComputerNameUpper()) &&
        ShowMessageId(Context(), Owner(), res::IDS_REMOTE_SERVER, res::IDS_MESSAGE, winapi::MB_YESNO | winapi::MB_ICONQUESTION) !=
            winapi::IDYES)
        return false;

    bool connected = true;
    // While a connection is live, it is kept as is when nothing changed or the user answers No; in
    // that case connected stays true and only the host's live state is checked below.
    if (!m_host->IsLive()) {
        connected = m_host->Connect(server, user, password, trusted);
    } else if (m_bChanged && ShowMessageId(Context(), Owner(), res::IDS_RECONNECT, res::IDS_MESSAGE,
                                           winapi::MB_YESNO | winapi::MB_ICONQUESTION) == winapi::IDYES) {
        connected = m_host->Reconnect(server, user, password, trusted);
    }
    // Both the call's result and the host's live state must show a connection before the page goes
    // on.
    if (!connected || !m_host->IsLive()) {
        ShowMessageId(Context(), Owner(), res::IDS_CANNOT_CONNECT);
        return false;
    }
    bool sysAdmin = false;
    // A server error raised by the rights check is shown and keeps the page in place.
    if (!ServerCall([&] { sysAdmin = m_host->IsSysAdmin(); }))
        return false;
    if (!sysAdmin) {
        ShowMessageId(Context(), Owner(), res::IDS_NOT_SUPERUSER);
        return false;
    }
    // The step is refreshed from the live connection, and the change flag is cleared so that
    // coming back to this page does not ask to reconnect again.
    m_host->RefreshLogin();
    m_bChanged = false;
    return true;
}

void CPageLogin::RefreshTexts()
{
    CPageBase::RefreshTexts();
    m_controls->SetText(ctl::ServerLabel, Text(res::IDS_SERVER));
    m_controls->SetText(ctl::UserLabel, Text(res::IDS_USER));
    m_controls->SetText(ctl::PasswordLabel, Text(res::IDS_PASSWORD));
    m_controls->SetText(ctl::Trusted, Text(res::IDS_TRUSTED));
}

// --- CPageSetup ------------------------------------------------------------------

void CPageSetup::Exchange(bool save)
{
    TSetup& step = Setup();
    // Whether this page has a database combo decides if the list is filled on load and read on
    // save.
    bool combo = m_controls->Has(ctl::DatabaseCombo);
    if (save) {
        step.m_bEnabled = m_controls->GetCheck(ctl::Install);
        step.m_strPathData = m_controls->GetText(ctl::Folder1);
        step.m_strPathData2 = m_controls->GetText(ctl::Folder2);
        // The database name is saved only when the step is a TPatch, the combo exists and an item
        // is selected; otherwise the stored name is kept.
        if (auto* patch = dynamic_cast<TPatch*>(&step); patch && combo && m_controls->GetSelection(ctl::DatabaseCombo) >= 0)
            patch->m_strDataBase = m_controls->GetText(ctl::DatabaseCombo);
        return;
    }
    m_controls->SetCheck(ctl::Install, step.m_bEnabled);
    m_controls->SetText(ctl::Folder1, step.m_strPathData);
    m_controls->SetText(ctl::Folder2, step.m_strPathData2);
    if (combo)
        FillDatabases();
}

void CPageSetup::OnInitDialog()
{
    CPageBase::OnInitDialog();
    // The needed figures are in megabytes. Free space is computed after Exchange(false) has put
    // the step's folders into the edits.
    m_controls->SetText(ctl::Need1, format("%lld M", Setup().m_nNeedDiskSpace));
    m_controls->SetText(ctl::Need2, format("%lld M", Setup().m_nNeedDiskSpace2));
    RefreshFreeSpace();
    EnableControls();
}

void CPageSetup::RefreshFreeSpace()
{
    const int edits[2] = {ctl::Folder1, ctl::Folder2};
    const int figures[2] = {ctl::Free1, ctl::Free2};
    for (int i = 0; i < 2; ++i) {
        Folder& folder = m_folders[i];
        std::string path = m_controls->GetText(edits[i]);
        // Each folder's drive and free figure are stored in m_folders for CheckDiskSpace. An
        // unknown drive shows "?" and a free figure of 0.
        folder.drive = m_host->DriveOf(path);
        folder.freeMB = 0;
        if (!folder.drive) {
            m_controls->SetText(figures[i], "?");
            continue;
        }
        std::uint64_t free = 0;
        // A failed free-space query counts as 0 free.
        if (!m_host->FreeSpaceMB(path, free))
            free = 0;
        // Space that earlier steps will use on the same drive is subtracted, and the result never
        // drops below 0. For example, 5000 M free minus 1200 M needed earlier shows 3800 M, while
        // 500 M free minus 1200 M shows 0 M.
        std::int64_t before = m_step.m_pOwner ? m_step.m_pOwner->NeededSpaceBefore(*folder.drive, &m_step) : 0;
        folder.freeMB = std::max<std::int64_t>(0, static_cast<std::int64_t>(free) - before);
        m_controls->SetText(figures[i], format("%lld M", folder.freeMB));
    }
}

void CPageSetup::EnableControls()
{
    bool install = m_controls->GetCheck(ctl::Install);
    // Overrides add their own controls after this loop.
    for (int id : {ctl::Folder1, ctl::Browse1, ctl::Folder2, ctl::Browse2, ctl::DatabaseCombo})
        m_controls->Enable(id, install);
}

bool CPageSetup::CheckDiskSpace()
{
    // Nothing is checked when the step is not being installed, or for a folder whose drive is
    // unknown.
    if (!m_controls->GetCheck(ctl::Install))
        return true;
    auto check = [this](const Folder& folder, std::int64_t need) {
        if (!folder.drive || folder.freeMB >= need)
            return true;
        ShowMessage(Context(), Owner(), Text(res::IDS_NOT_ENOUGH_SPACE) + " " + folder.drive->mountPoint + " !");
        return false;
    };
    const Folder& first = m_folders[0];
    const Folder& second = m_folders[1];
    std::int64_t need1 = Setup().m_nNeedDiskSpace, need2 = Setup().m_nNeedDiskSpace2;
    // When both folders sit on the same drive, the two needs are added together. For example,
    // needs of 300 M and 200 M against 450 M free fail once, naming that mount point. On different
    // drives each folder is checked on its own, and the first failure ends the check.
    if (first.drive && second.drive && *first.drive == *second.drive)
        return check(first, need1 + need2);
    return check(first, need1) && check(second, need2);
}

bool CPageSetup::CheckFolders()
{
    // Each folder's allowCreate flag decides whether a missing folder may be created. The second
    // folder is not checked if the first one fails.
    return EnsureFolder(Context(), Owner(), m_controls->GetText(ctl::Folder1), m_folders[0].allowCreate) &&
           EnsureFolder(Context(), Owner(), m_controls->GetText(ctl::Folder2), m_folders[1].allowCreate);
}

void CPageSetup::OnCommand(int id)
{
    if (id == ctl::Install) {
        EnableControls();
    } else if (id == ctl::Browse1 || id == ctl::Browse2) {
        int edit = id == ctl::Browse1 ? ctl::Folder1 : ctl::Folder2;
        // A cancelled browse leaves the edit and its figures as they were.
        if (auto chosen = m_host->BrowseFolder(Text(res::IDS_CHOOSE_FOLDER), m_controls->GetText(edit))) {
            m_controls->SetText(edit, *chosen);
            RefreshFreeSpace();
        }
    }
}

bool CPageSetup::OnWizardNext()
{
    // Without the Install box checked, the page passes without any disk or folder checks.
    if (!m_controls->GetCheck(ctl::Install))
        return true;
    // The figures follow what is typed in the folder edits, not only what
    // was browsed.
    RefreshFreeSpace();
    return CheckDiskSpace() && CheckFolders();
}

void CPageSetup::RefreshTexts()
{
    CPageBase::RefreshTexts();
    m_controls->SetText(ctl::Install, Text(res::IDS_INSTALL_HELP));
    m_controls->SetText(ctl::LocationFrame, Text(res::IDS_LOCATION));
    for (int id : {ctl::Need1Label, ctl::Need2Label})
        m_controls->SetText(id, Text(res::IDS_NEED));
    for (int id : {ctl::Free1Label, ctl::Free2Label})
        m_controls->SetText(id, Text(res::IDS_FREE));
}

// --- CPageDatabase ---------------------------------------------------------------

void CPageDatabase::Exchange(bool save)
{
    CPageSetup::Exchange(save);
    if (save) {
        // The mode values are 0 for bcp, 1 for dump and 2 for attach. If neither the dump nor the
        // attach radio is checked, the mode is saved as 0.
        Database().m_nLoadDump = m_controls->GetCheck(ctl::LoadDump) ? 1 : m_controls->GetCheck(ctl::Attach) ? 2 : 0;
        return;
    }
    int mode = Database().m_nLoadDump;
    m_controls->SetCheck(ctl::LoadBcp, mode == 0);
    m_controls->SetCheck(ctl::LoadDump, mode == 1);
    m_controls->SetCheck(ctl::Attach, mode == 2);
}

void CPageDatabase::EnableControls()
{
    CPageSetup::EnableControls();
    bool install = m_controls->GetCheck(ctl::Install);
    TDatabase& step = Database();
    // The maintenance button needs the Install box, the step's m_bEnableDorvik flag and a job
    // server. m_bNoJobServer is set only once the page has found there is none.
    m_controls->Enable(ctl::Maintenance, install && step.m_bEnableDorvik && !m_bNoJobServer);
    // A mode whose section has no steps would run nothing and report
    // success: its radio stays grey.
    const std::pair<int, const char*> sources[] = {
        {ctl::LoadBcp, "bcp_"}, {ctl::LoadDump, "dump_"}, {ctl::Attach, "attach_"}};
    // The INI file is read again on each call, so the radios follow the file as it stands at that
    // moment.
    for (const auto& [id, prefix] : sources)
        m_controls->Enable(id, install && step.m_bEnableLoad && SectionHasSteps(iniOf(step), step.m_strName, prefix));
}

void CPageDatabase::OnInitDialog()
{
    CPageSetup::OnInitDialog();
    // Without a live connection, the job-server check and the backup folder from the server are
    // both skipped.
    if (!m_host->IsLive())
        return;
    // A server error while the page is made is the wizard's own error: it
    // ends the wizard through the program's fatal-error path.
    if (!m_host->HasJobServer()) {
        m_bNoJobServer = true;
        // The controls were already enabled by the base's OnInitDialog, so the button is greyed
        // here directly.
        m_controls->Enable(ctl::Maintenance, false);
    }
    std::string backup = m_host->BackupDirectory();
    // The server's backup folder replaces the step's only when the server reports one.
    if (!backup.empty())
        Database().m_strBackUpPath = backup;
}

void CPageDatabase::OnCommand(int id)
{
    // The maintenance button goes to the host's editor for this step; every other id goes through
    // the setup page's handling.
    if (id == ctl::Maintenance)
        m_host->EditMaintenance(Database());
    else
        CPageSetup::OnCommand(id);
}

void CPageDatabase::RefreshTexts()
{
    CPageSetup::RefreshTexts();
    m_controls->SetText(ctl::Install, Text(res::IDS_INSTALL_DATABASE));
    m_controls->SetText(ctl::Maintenance, Text(res::IDS_MAINTENANCE_BUTTON));
    m_controls->SetText(ctl::SourceFrame, Text(res::IDS_SOURCE));
    m_controls->SetText(ctl::LoadBcp, Text(res::IDS_LOAD_BCP));
    m_controls->SetText(ctl::LoadDump, Text(res::IDS_LOAD_DUMP));
    m_controls->SetText(ctl::Attach, Text(res::IDS_ATTACH));
    m_controls->SetText(ctl::Folder1Label, Text(res::IDS_DATA_LOCATION));
    m_controls->SetText(ctl::Folder2Label, Text(res::IDS_LOG_LOCATION));
}

// --- CPagePatch ------------------------------------------------------------------

void CPagePatch::OnInitDialog()
{
    CPageSetup::OnInitDialog();
    // Once these controls are hidden, the disk and folder checks below pass without looking at
    // them.
    if (Patch().m_bHideTempDatabaseControls)
        for (int id : FolderControlIds())
            m_controls->Show(id, false);
}

void CPagePatch::FillDatabases()
{
    // Without a live connection the page says so and asks again when it is
    // shown again; a server error while listing is the wizard's own error.
    std::vector<std::string> names;
    // m_bListed records whether the list could be fetched, so OnSetActive knows to try again when
    // the page is shown next.
    m_bListed = m_host->IsLive();
    if (m_bListed)
        names = m_host->DatabaseNames();
    else
        ShowMessageId(Context(), Owner(), res::IDS_CANNOT_CONNECT);
    m_controls->SetItems(ctl::DatabaseCombo, names);
    // The step's database as the run finds it: the name as written, then
    // folded to lower case as the server folds an unquoted name.
    std::string folded = Patch().m_strDataBase;
    // Only the ASCII letters A to Z are folded. For example, a step database "Sales" that the
    // server lists as "sales" is found on the second search.
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    auto it = std::find(names.begin(), names.end(), Patch().m_strDataBase);
    if (it == names.end())
        it = std::find(names.begin(), names.end(), folded);
    // With no match, the first database is selected; an empty list leaves nothing selected.
    if (it != names.end())
        m_controls->SetSelection(ctl::DatabaseCombo, static_cast<int>(it - names.begin()));
    else if (!names.empty())
        m_controls->SetSelection(ctl::DatabaseCombo, 0);
}

void CPagePatch::OnSetActive()
{
    // The first activation follows OnInitDialog, which has already filled the list, so only later
    // activations try again, and only after a failed listing.
    if (m_bShown && !m_bListed)
        FillDatabases();
    m_bShown = true;
    CPageSetup::OnSetActive();
}

void CPagePatch::EnableControls()
{
    CPageSetup::EnableControls();
    m_controls->Enable(ctl::DatabaseCombo, m_controls->GetCheck(ctl::Install));
}

// When the folder controls are hidden, the disk and folder checks always pass.
bool CPagePatch::CheckDiskSpace() { return Patch().m_bHideTempDatabaseControls || CPageSetup::CheckDiskSpace(); }

bool CPagePatch::CheckFolders() { return Patch().m_bHideTempDatabaseControls || CPageSetup::CheckFolders(); }

bool CPagePatch::OnWizardNext()
{
    // Next is also refused, with no message, when no database is selected.
    return CPageSetup::OnWizardNext() && m_controls->GetSelection(ctl::DatabaseCombo) >= 0;
}

void CPagePatch::RefreshTexts()
{
    CPageSetup::RefreshTexts();
    m_controls->SetText(ctl::Install, Text(res::IDS_EXECUTE_PATCH));
    m_controls->SetText(ctl::DatabaseLabel, Text(res::IDS_DATABASE));
    m_controls->SetText(ctl::Folder1Label, Text(res::IDS_TEMP_LOCATION));
    m_controls->SetText(ctl::Folder2Label, Text(res::IDS_PATCH_LOG_LOCATION));
}

// --- CParamDBPresenter --------------------------------------------------------------

std::string CParamDBPresenter::Caption(const RunContext& run) { return run.Text(res::IDS_MAINTENANCE); }

void CParamDBPresenter::OnInitDialog(IPageControls& controls)
{
    int language = m_run.Language();
    // Texts are loaded directly for the run's language, since this dialog is not a wizard page
    // with RefreshTexts.
    auto text = [language](int id) { return std::string(res::LoadString(id, language)); };
    controls.SetText(ctl::DailyCheck, text(res::IDS_DAILY));
    controls.SetText(ctl::DailyWhat, text(res::IDS_DAILY_WHAT));
    controls.SetText(ctl::DailyTimeLabel, text(res::IDS_TIME_TO_RUN));
    controls.SetText(ctl::WeeklyTimeLabel, text(res::IDS_TIME_TO_RUN));
    controls.SetText(ctl::WeeklyCheck, text(res::IDS_WEEKLY));
    controls.SetText(ctl::WeeklyWhat, text(res::IDS_WEEKLY_WHAT));
    controls.SetText(ctl::DayLabel, text(res::IDS_DAY_OF_WEEK));
    controls.SetText(ctl::BackupLabel, text(res::IDS_BACKUP));
    controls.SetText(ctl::OK, text(res::IDS_OK));
    controls.SetText(ctl::Cancel, text(res::IDS_CANCEL));

    // The hours run from "00:00" to "23:00", so a selection's index equals its hour.
    std::vector<std::string> hours;
    for (int hour = 0; hour < 24; ++hour)
        hours.push_back(format("%02lld:00", hour));
    static const std::vector<std::string> days[2] = {
        {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"},
        {"Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота", "Воскресенье"}};
    controls.SetItems(ctl::DailyHour, hours);
    controls.SetItems(ctl::WeeklyHour, hours);
    // The second day list is used for language 1 and the first for any other language; index 0 is
    // the first day in each list.
    controls.SetItems(ctl::WeeklyDay, days[language == 1 ? 1 : 0]);
    // A stored value outside its list, such as a daily time of 24, leaves that combo with no
    // selection, and OnOK then refuses until the user picks one.
    auto select = [&controls](int id, int index, int count) {
        controls.SetSelection(id, index >= 0 && index < count ? index : -1);
    };
    select(ctl::DailyHour, m_step.m_nDayMaintenanceTime, 24);
    select(ctl::WeeklyHour, m_step.m_nWeekMaintenanceTime, 24);
    select(ctl::WeeklyDay, m_step.m_nWeekMaintenanceDay, 7);
    controls.SetText(ctl::BackupEdit, m_step.m_strBackUpPath);
    controls.SetCheck(ctl::DailyCheck, m_step.m_bInstallDayMaintenance);
    controls.SetCheck(ctl::WeeklyCheck, m_step.m_bInstallWeekMaintenance);
}

void CParamDBPresenter::OnBrowse(IPageControls& controls, IWizardHost& host)
{
    if (auto chosen = host.BrowseFolder(m_run.Text(res::IDS_CHOOSE_FOLDER),
                                        controls.GetText(ctl::BackupEdit)))
        controls.SetText(ctl::BackupEdit, *chosen);
}

bool CParamDBPresenter::OnOK(IPageControls& controls)
{
    // All three combos need a selection; otherwise OK is refused without a message.
    for (int id : {ctl::DailyHour, ctl::WeeklyDay, ctl::WeeklyHour})
        if (controls.GetSelection(id) < 0)
            return false;
    std::string folder = controls.GetText(ctl::BackupEdit);
    // The backup folder may be created if it is missing. If this fails, nothing in the step
    // changes.
    if (!EnsureFolder(m_run, controls.GetOwner(), folder, true))
        return false;
    // Trailing slashes are removed, but a lone "/" is kept. For example, "/var/backup//" becomes
    // "/var/backup". The trimmed text is also written back to the edit.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    controls.SetText(ctl::BackupEdit, folder);
    m_step.m_bMaintenanceConfirmed = true;
    m_step.m_bInstallDayMaintenance = controls.GetCheck(ctl::DailyCheck);
    m_step.m_bInstallWeekMaintenance = controls.GetCheck(ctl::WeeklyCheck);
    // The stored values are the selection indexes: the hour itself, and the day as its position in
    // the list.
    m_step.m_nDayMaintenanceTime = static_cast<std::uint16_t>(controls.GetSelection(ctl::DailyHour));
    m_step.m_nWeekMaintenanceTime = static_cast<std::uint16_t>(controls.GetSelection(ctl::WeeklyHour));
    m_step.m_nWeekMaintenanceDay = controls.GetSelection(ctl::WeeklyDay);
    m_step.m_strBackUpPath = folder;
    return true;
}

// An empty folder means the root "/", and a failed listing gives an empty result. Names starting
// with '.' are skipped, which covers ".", "..", and hidden entries.
std::vector<std::string> ListSubfolders(const std::string& folder)
{
    std::vector<std::string> names;
    auto entries = winapi::FindFiles(folder.empty() ? "/" : folder, "*");
    if (!entries)
        return names;
    for (const auto& entry : *entries) {
        if (entry.name.empty() || entry.name[0] == '.')
            continue;
        bool isFolder = entry.isDirectory;
        // A symlink counts as a folder only when its target can be entered. The full path is built
        // so that the root does not end up with a double slash.
        if (!isFolder && entry.isSymlink) {
            std::string full = folder == "/" ? "/" + entry.name : folder + "/" + entry.name;
            isFolder = winapi::IsEnterableDirectory(full);
        }
        if (isFolder)
            names.push_back(entry.name);
    }
    return names;
}

// --- the factory -----------------------------------------------------------------

CPageBase* MakeWizardPage(PageKind kind, TBase& step)
{
    // The caller owns the returned page. The step's type must match the kind, because the casts
    // are not checked. Any kind not listed here gives nullptr.
    switch (kind) {
    case PageKind::Start: return new CPageStart(static_cast<TStart&>(step));
    case PageKind::License: return new CPageLicense(static_cast<TLicense&>(step));
    case PageKind::Login: return new CPageLogin(static_cast<TLogin&>(step));
    case PageKind::Patch: return new CPagePatch(static_cast<TPatch&>(step));
    case PageKind::Database: return new CPageDatabase(static_cast<TDatabase&>(step));
    case PageKind::End: return new CPageEnd(static_cast<TEnd&>(step));
    }
    return nullptr;
}

} // namespace dorvik
