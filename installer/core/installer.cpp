/*
 * Runs the enabled sections of the step list in order against the live server, logging each step
 * with the password hidden. Run first checks every database name against the server's name length;
 * each section then gets its key names (by source prefix and language), counts its steps and hands
 * each step's text to the commander. Evaluate turns the commander's result into a status, may ask
 * the user or skip steps through Reaction, or sets up maintenance jobs for a ConfigDB line.
 * EnterSection and SetKeyNames must come before NextStep and ReadKey, which read the current
 * section's keys. InstallWorker runs all of this, records the result and signals completion.
 */
#include "installer/core/installer.h"

#include "installer/common/dorvikcore.h"
#include "installer/common/logfile.h"
#include "installer/core/configdb.h"
#include "installer/core/installdata.h"
#include "dmo/dmo.h"
#include "dmo/restore.h"
#include "winapi/folders.h"
#include "winapi/settings/ini.h"
#include "winapi/text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace dorvik {

namespace {

// Logged whenever no live server can be had.
const char* const kDeadConnection = "The connection is dead ! Can not reconnect ...";

// The same substring test CInstallData::Load uses to make a database step.
bool isDatabaseSection(const TBase& step) { return step.m_strName.find("DORVIK") != std::string::npos; }

// A failed or cancelled section or step runs nothing after it.
bool endsRun(InstallStatus status)
{
    // SuccessWithWarnings goes on.
    return status == InstallStatus::Failed || status == InstallStatus::TerminatedByUser;
}

bool endsUnquotedValue(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) || std::strchr(";'\",)&", c) != nullptr;
}

// Every value of a "password" or "pwd" key (a connection string's, ODBC's
// or libpq's, plain or quoted) that is the password becomes the hidden text.
void hidePasswordValues(std::string& line, const std::string& password)
{
    // An empty password hides nothing, so empty text is never matched.
    if (password.empty())
        return;
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    for (const std::string key : {"password", "pwd"}) {
        // A case-blind match at every position: "PWD" and "Password" both count.
        for (std::size_t at = 0; at + key.size() <= line.size(); ++at) {
            if (!std::equal(key.begin(), key.end(), line.begin() + static_cast<std::ptrdiff_t>(at),
                            [&](char k, char c) { return k == lower(c); }))
                continue;
            // The key must not end a longer word: "mypassword=" and "db_pwd=" are skipped.
            if (at > 0 && (std::isalnum(static_cast<unsigned char>(line[at - 1])) || line[at - 1] == '_'))
                continue;
            std::size_t pos = at + key.size();
            // Only spaces may stand around the '='.
            while (pos < line.size() && line[pos] == ' ')
                ++pos;
            if (pos >= line.size() || line[pos] != '=')
                continue;
            ++pos;
            while (pos < line.size() && line[pos] == ' ')
                ++pos;
            char open = pos < line.size() ? line[pos] : '\0';
            // A value may open with ', " or {; a { closes with }.
            char close = open == '{' ? '}' : open;
            bool quoted = open == '\'' || open == '"' || open == '{';
            std::size_t start = quoted ? pos + 1 : pos;
            std::size_t end = start + password.size();
            if (line.compare(start, password.size(), password) != 0)
                continue;
            // A quoted value must close right after the password; an unquoted one must end the
            // line or reach an end character, so "pwd=secret2" is kept when the password is
            // "secret". "PWD={s3};" with "s3" becomes "PWD={***};".
            if (quoted ? end >= line.size() || line[end] != close : end < line.size() && !endsUnquotedValue(line[end]))
                continue;
            // The line's length changes; the loop bound reads line.size() afresh each time.
            line.replace(start, password.size(), kHiddenPassword);
        }
    }
}

} // namespace

CInstaller::CInstaller(RunContext& run, CInstallData* data, IProgress* progress)
    : m_commander(run, progress), m_pProgress(progress), m_pData(data)
{
    // Taken once; every later log line hides this copy.
    m_pData->GetLogin(nullptr, nullptr, &m_strPassword, nullptr);
}

CInstaller::~CInstaller() = default;

void CInstaller::Log(const std::string& text) const
{
    // Every log line passes through the hiding of password values.
    std::string line = text;
    hidePasswordValues(line, m_strPassword);
    CDorvikCore::Get().GetLog().WriteLine(line);
}

void CInstaller::LogCommandText(const std::string& text) const
{
    std::string line = text;
    // Each run argument is replaced by its shown form before the password hiding.
    for (const auto& [run, shown] : m_shownArguments)
        ReplaceAll(line, run, shown);
    Log(line);
}

void CInstaller::TakeShownArguments(const std::string& shownStep)
{
    m_shownArguments.clear();
    // Identical texts mean the step text holds nothing to hide.
    if (shownStep == m_strStepText)
        return;
    auto run = SplitCommandLine(m_strStepText);
    auto shown = SplitCommandLine(shownStep);
    if (run.size() != shown.size()) {
        // The password split the line differently: hide it wherever the
        // step's texts hold it.
        m_shownArguments.emplace_back(m_strPassword, kHiddenPassword);
        return;
    }
    // Arguments are paired by position: run "-P secret" and shown "-P ***" give the pair
    // ("secret", "***").
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (run[i] == shown[i])
            continue;
        m_shownArguments.emplace_back(run[i], shown[i]);
        // A path argument reaches the texts in its Linux form.
        std::string path = winapi::FromKitPath(run[i]);
        if (path != run[i])
            m_shownArguments.emplace_back(path, winapi::FromKitPath(shown[i]));
    }
    // The longest first, so that no shorter one cuts into it.
    std::stable_sort(m_shownArguments.begin(), m_shownArguments.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

void CInstaller::LogStatusLine(const char* name, const std::string& value) const
{
    // "STATUS" at step 3 gives "STATUS3 = ..."; "ERROR " gives "ERROR 3 = ...".
    Log(name + std::to_string(m_nStep) + " = " + value);
}

bool CInstaller::HasWindow() const
{
    // True only when the progress has an owner that is a live window.
    auto owner = m_pProgress ? m_pProgress->GetOwner() : nullptr;
    return owner && owner->IsWindow();
}

int CInstaller::Ask(const std::string& text, int caption, UINT style) const
{
    return ShowMessage(m_commander.Context(), m_pProgress ? m_pProgress->GetOwner() : nullptr, text, caption, style);
}

InstallStatus CInstaller::Run()
{
    CLogFile& log = CDorvikCore::Get().GetLog();
    {
        auto server = CDorvikCore::Get().GetLiveServer();
        std::string name, user;
        bool trusted = false;
        m_pData->GetLogin(&name, &user, nullptr, &trusted);
        log.WriteSQLServerVersion(server.get());
        log.WriteLogin(server.get(), name, user, trusted);
    }
    int sections = 0;
    // Only TSetup-derived steps can be enabled, so this counts the sections that run.
    m_pData->ForEach([&](TBase& step) { sections += step.m_bEnabled ? 1 : 0; });
    if (m_pProgress) {
        m_pProgress->SetRange(0, sections);
        m_pProgress->SetPos(0, 0);
    }
    // Checked before any section runs; a name that is too long installs nothing.
    if (!CheckDatabaseNames())
        return InstallStatus::Failed;
    int language = m_commander.Context().Language();
    InstallStatus status = InstallStatus::Success;
    for (TListItem* item = m_pData->GetHead(); item; item = item->m_pNext) {
        if (m_commander.Context().IsCancelRequested())
            return InstallStatus::TerminatedByUser;
        auto* step = dynamic_cast<TSetup*>(static_cast<TBase*>(item));
        if (!step || !step->m_bEnabled)
            continue;
        // Language 1 picks the R description, any other the E one; an empty result falls back to
        // the section name.
        std::string title = language == 1 ? step->m_strSectionDescriptionR : step->m_strSectionDescriptionE;
        m_pData->ExpandMacros(title, step, false);
        if (title.empty())
            title = step->m_strName;
        if (m_pProgress) {
            m_pProgress->SetLineText(0, title);
            m_pProgress->StepIt(0);
        }
        EnterSection(step);
        Log("\r\nBEGIN SECTION " + step->m_strName);
        status = RunSection(step);
        Log("END SECTION " + step->m_strName);
        // A failed or cancelled section stops the run; a section with warnings returns its own
        // status and the loop goes on.
        if (endsRun(status))
            break;
    }
    if (status != InstallStatus::Success)
        return status;
    // m_bWarnings also catches warnings a later Success status hid.
    return m_bWarnings ? InstallStatus::SuccessWithWarnings : InstallStatus::Success;
}

void CInstaller::EnterSection(TSetup* step)
{
    m_pStep = step;
    std::string stopCount;
    winapi::GetPrivateProfileString(step->m_strName.c_str(), "StopCount", "10", stopCount, 20, m_pData->GetIniPath());
    // A value of 0 or one with no leading digits gives 0, and 0 means 10.
    m_nStopCount = std::atoi(stopCount.c_str());
    if (m_nStopCount == 0)
        m_nStopCount = 10;
    // Numbering restarts, so NextStep's first read is key 1.
    m_nStep = 0;
    m_strStepText.clear();
}

bool CInstaller::CheckDatabaseNames()
{
    // The server keeps this many bytes of a name and cuts the rest.
    std::size_t limit = 63;
    // 63 unless the server answers with exactly one row; an error keeps 63.
    if (auto server = CDorvikCore::Get().GetLiveServer()) {
        try {
            auto rows = server->ExecuteWithResults("SHOW max_identifier_length");
            if (rows->Rows() == 1)
                limit = static_cast<std::size_t>(rows->GetColumnLong(1, 1));
        } catch (const dmo::Error&) {
        }
    }
    for (TListItem* item = m_pData->GetHead(); item; item = item->m_pNext) {
        auto* step = dynamic_cast<TSetup*>(static_cast<TBase*>(item));
        if (!step || !step->m_bEnabled)
            continue;
        // The same walk RunSteps makes, so the names checked are the ones the steps will use.
        EnterSection(step);
        SetKeyNames(*step);
        struct Name {
            std::string name, shown, where;
        };
        std::vector<Name> names;
        if (auto* patch = dynamic_cast<TPatch*>(step)) {
            names.push_back({patch->m_strDataBase, patch->m_strDataBase, "DataBase"});
            names.push_back({patch->m_strTempDataBase, patch->m_strTempDataBase, "TempDataBase"});
        }
        while (NextStep()) {
            // The run form holds the plain password; where the shown form has fewer arguments, the
            // hidden text is shown in the log.
            std::vector<std::string> run = DatabaseArguments(m_strStepText),
                                     shown = DatabaseArguments(ReadKey(kStep, m_nStep, true));
            for (std::size_t i = 0; i < run.size(); ++i)
                names.push_back({run[i], i < shown.size() ? shown[i] : kHiddenPassword,
                                 m_keyNames[kStep] + std::to_string(m_nStep)});
        }
        // Reset so the section's real run starts again at step 1.
        m_nStep = 0;
        m_strStepText.clear();
        for (const auto& n : names) {
            // Compared in bytes: with a limit of 63, a 64-byte name fails.
            if (n.name.size() <= limit)
                continue;
            Log("The database name " + n.shown + " (" + n.where + " of section " + step->m_strName + ") is " +
                std::to_string(n.name.size()) + " bytes long; the server keeps " + std::to_string(limit) +
                " bytes of a name and would cut it to another name. Nothing is installed");
            // The first name that is too long stops the check.
            return false;
        }
    }
    return true;
}

void CInstaller::SetKeyNames(const TSetup& step)
{
    const std::string prefix = StepKeyPrefix(step);
    const char* lang = m_commander.Context().Language() == 1 ? "R" : "E";
    // With prefix "dump_" in English: "dump_Step", "dump_MsgE", "dump_ErrE"; RSDefault takes no
    // language letter.
    m_keyNames[kStep] = prefix + "Step";
    m_keyNames[kMessage] = prefix + "Msg" + lang;
    m_keyNames[kError] = prefix + "Err" + lang;
    m_keyNames[kQuestion] = prefix + "RSQst" + lang;
    m_keyNames[kDefault] = prefix + "RSDefault";
    m_keyNames[kInformation] = prefix + "RSInf" + lang;
}

std::string CInstaller::ReadKey(KeyKind kind, int step, bool shown) const
{
    // kError at step 4 of a bcp section in English reads key "bcp_ErrE4".
    std::string key = m_keyNames[kind] + std::to_string(step);
    std::string value = ReadIniString(m_pStep->m_strName, key.c_str(), "", m_pData->GetIniPath());
    // Escapes are expanded for messages only, never for step commands; `shown` hides the password.
    if (!value.empty())
        m_pData->ExpandMacros(value, m_pStep, kind != kStep, shown);
    return value;
}

InstallStatus CInstaller::RunSection(TSetup* step)
{
    auto server = CDorvikCore::Get().GetLiveServer();
    if (!server) {
        Log(kDeadConnection);
        return InstallStatus::Failed;
    }
    // Needed before CountSteps, which reads keys named with the prefix.
    SetKeyNames(*step);
    // A database section without a step for the source chosen on its page
    // would install nothing and report success.
    if (isDatabaseSection(*step) && CountSteps() == 0) {
        Log(NoStepForSource(*step));
        return InstallStatus::Failed;
    }
    // What a killed restore left is dropped on the bulk-copy path too.
    if (isDatabaseSection(*step)) {
        try {
            // Each dropped name is logged; an error is only logged and the section goes on.
            for (const auto& name : dmo::Restore::DropAbandoned(*server))
                Log("Dropped " + name + ", left by a restore that did not end");
        } catch (const dmo::Error& e) {
            Log("Leftovers of restores not dropped : " + e.description);
        }
    }
    // A database step is also a TPatch, so it is excluded explicitly: only patch sections open a
    // Using file.
    auto* patch = isDatabaseSection(*step) ? nullptr : dynamic_cast<TPatch*>(step);
    if (patch && !patch->m_strUsing.empty()) {
        if (!m_commander.OpenPackedFile(m_commander.Context().ResolvePath(winapi::FromKitPath(patch->m_strUsing)))) {
            Log("Open file error: " + patch->m_strUsing + " !");
            return InstallStatus::Failed;
        }
        Log("Using file : " + patch->m_strUsing + " !");
    }
    // Released here; RunSteps fetches the server again for each step.
    server.reset();
    InstallStatus status = RunSteps();
    // The next section must not read its scripts from this one's file.
    m_commander.ClosePackedFile();
    return status;
}

bool CInstaller::NextStep()
{
    // Up to m_nStopCount empty keys in a row are skipped: with 10, Step1 and Step5 are both found,
    // and after Step5 keys 6 to 15 are read before it gives up.
    for (int miss = 0; miss < m_nStopCount; ++miss) {
        ++m_nStep;
        std::string text = ReadKey(kStep, m_nStep);
        if (!text.empty()) {
            m_strStepText = text;
            return true;
        }
    }
    return false;
}

int CInstaller::CountSteps()
{
    int count = 0;
    while (NextStep())
        ++count;
    // Counting moves the counter, so it is reset for the real walk.
    m_nStep = 0;
    m_strStepText.clear();
    return count;
}

InstallStatus CInstaller::RunSteps()
{
    if (m_pProgress) {
        m_pProgress->SetRange(1, CountSteps());
        m_pProgress->SetPos(1, 0);
    }
    CInstallData* data = m_pData;
    TSetup* step = m_pStep;
    // The lambdas capture the list and step by value; the first keeps the password as a literal,
    // the second hides it.
    auto substitution = [data, step](bool shown) {
        return [data, step, shown](const std::string& text) {
            std::string out = text;
            data->ExpandScriptMacros(out, step, shown);
            return out;
        };
    };
    m_commander.SetSubstitution(substitution(false), substitution(true));
    // A section without steps succeeds.
    if (!NextStep())
        return InstallStatus::Success;
    InstallStatus status = InstallStatus::Success;
    for (;;) {
        if (m_commander.Context().IsCancelRequested())
            return InstallStatus::TerminatedByUser;
        if (m_pProgress)
            m_pProgress->SetLineText(1, ReadKey(kMessage, m_nStep));
        // The shown text is logged; m_strStepText, with the plain password, is what runs.
        std::string shownStep = ReadKey(kStep, m_nStep, true);
        TakeShownArguments(shownStep);
        Log("STEP  " + std::to_string(m_nStep) + " = " + shownStep);
        // Held in m_server only while the step executes and is evaluated, then released.
        m_server = CDorvikCore::Get().GetLiveServer();
        if (!m_server) {
            Log(kDeadConnection);
            return InstallStatus::Failed;
        }
        m_commander.Execute(m_server.get(), m_strStepText);
        status = Evaluate();
        m_server.reset();
        if (endsRun(status))
            return status;
        if (m_pProgress)
            m_pProgress->StepIt(1);
        // Reaction may have moved m_nStep forward, so the walk goes on after the skipped steps.
        if (!NextStep())
            return status;
    }
}

InstallStatus CInstaller::Evaluate()
{
    const auto& protocol = m_commander.GetProtocol();
    int warnings = protocol.m_nWarnings;
    // Remembered for the whole run, even when a later status replaces this step's.
    if (warnings > 0)
        m_bWarnings = true;
    if (!protocol.m_strText.empty()) {
        Log("\r\n\tBEGIN PROTOCOL\r\n");
        LogCommandText(protocol.m_strText);
        Log("\tEND PROTOCOL\r\n");
    }
    const CommandResult result = m_commander.GetResult();
    // Only the ConfigDB line asks for the configuration; an RScript whose
    // values are not valid answers with the same number, and that is a
    // failure.
    if (result == CommandResult::ConfigureDatabase && winapi::Utf8EqualNoCase(m_commander.GetKeyword(), "ConfigDB"))
        return ConfigureMaintenance();
    InstallStatus status;
    // Ok and ScriptReturned succeed, with warnings when the protocol counted any.
    if (result == CommandResult::Ok || result == CommandResult::ScriptReturned) {
        status = warnings > 0 ? InstallStatus::SuccessWithWarnings : InstallStatus::Success;
    } else if (result == CommandResult::TerminatedByUser) {
        status = InstallStatus::TerminatedByUser;
    } else {
        status = InstallStatus::Failed;
        // Unless the script asked for silence, the error text goes to a dialog when a window
        // exists outside a quiet run, else to the log in its shown form.
        if (!m_commander.GetScriptReturn().m_bSuppressMessage) {
            std::string text = ReadKey(kError, m_nStep);
            if (!text.empty()) {
                if (HasWindow() && !CDorvikCore::Get().IsQuiet())
                    Ask(text, res::IDS_ERROR, winapi::MB_ICONERROR | winapi::MB_OK);
                else
                    Log("MESSAGE : " + ReadKey(kError, m_nStep, true));
            }
        }
    }
    LogStatusLine("STATUS", StatusWord(status));
    if (status != InstallStatus::Success) {
        const char* text = m_commander.GetResultText();
        // The result text, or the return code when there is none.
        LogStatusLine("ERROR ", text ? text : "Return code : " + std::to_string(m_commander.GetResultCode()));
    }
    if (!m_commander.GetDetailText().empty())
        LogCommandText("DESCR " + std::to_string(m_nStep) + " = " + m_commander.GetDetailText());
    // Reaction's Success or Failed replaces this status; warnings are still kept in m_bWarnings.
    if (result == CommandResult::ScriptReturned)
        return Reaction();
    return status;
}

InstallStatus CInstaller::Reaction()
{
    const auto& ret = m_commander.GetScriptReturn();
    bool quiet = CDorvikCore::Get().IsQuiet();
    int answer = 0;
    InstallStatus result = InstallStatus::Success;
    auto show = [&](KeyKind kind, int caption, UINT style) {
        if (quiet || !HasWindow()) {
            std::string text = ReadKey(kind, m_nStep, true);
            if (!text.empty())
                Log("MESSAGE : " + text);
            // Quiet or without a window, the message is only logged and the answer counts as
            // Cancel.
            return winapi::IDCANCEL;
        }
        return Ask(ReadKey(kind, m_nStep), caption, style);
    };
    switch (ret.m_nReaction) {
    case CCommander::TScriptReturn::kAsk:
        // In a quiet run the RSDefault key decides: "Y", in any case, is Yes, anything else No.
        if (quiet)
            answer = winapi::Utf8EqualNoCase(ReadKey(kDefault, m_nStep), "Y") ? winapi::IDYES : winapi::IDNO;
        else
            answer = show(kQuestion, res::IDS_MESSAGE, winapi::MB_YESNO | winapi::MB_ICONQUESTION);
        break;
    case CCommander::TScriptReturn::kStop:
        answer = show(kError, res::IDS_ERROR, winapi::MB_OK | winapi::MB_ICONERROR);
        Log("RScript return CANCEL reaction! Terminating ...");
        result = InstallStatus::Failed;
        break;
    case CCommander::TScriptReturn::kInform:
        answer = show(kInformation, res::IDS_MESSAGE, winapi::MB_OK | winapi::MB_ICONINFORMATION);
        break;
    default:
        break;
    }
    if (answer == winapi::IDYES)
        Log("User choise : Yes");
    else if (answer == winapi::IDNO)
        Log("User choise : No");
    // Yes skips nothing; any other answer skips m_nValue steps: at step 4 with a value of 2,
    // m_nStep becomes 6 and NextStep reads step 7.
    int skip = answer == winapi::IDYES ? 0 : ret.m_nValue;
    // A stop fails the section, and nothing is skipped.
    if (result != InstallStatus::Failed && skip > 0) {
        m_nStep += skip;
        if (m_pProgress)
            m_pProgress->OffsetPos(1, skip);
    }
    return result;
}

InstallStatus CInstaller::ConfigureMaintenance()
{
    auto server = CDorvikCore::Get().GetLiveServer();
    if (!server) {
        Log(kDeadConnection);
        return InstallStatus::Failed;
    }
    auto* db = dynamic_cast<TDatabase*>(m_pStep);
    // Only a database section carries maintenance settings.
    if (!db) {
        LogStatusLine("STATUS", StatusWord(InstallStatus::Failed));
        LogStatusLine("ERROR ", "ConfigDB : a patch section has no maintenance settings");
        return InstallStatus::Failed;
    }
    auto flag = [](bool b) { return std::to_string(b ? 1 : 0); };
    Log("\tBEGIN Set database confguation : Weekly=" + flag(db->m_bInstallWeekMaintenance) +
        ", WeekDay=" + std::to_string(db->m_nWeekMaintenanceDay) +
        ", WeeklyMaintTime=" + std::to_string(db->m_nWeekMaintenanceTime) +
        ", Daily=" + flag(db->m_bInstallDayMaintenance) +
        ", DailyMaintTime=" + std::to_string(db->m_nDayMaintenanceTime));
    CConfigDB config(m_commander.Context(), m_pData, db);
    const RunContext& run = m_commander.Context();
    // Lets the job-agent calls see a cancel request while Configure runs; a failure during a
    // cancel counts as termination.
    dmo::CancelScope cancel([&run] { return run.IsCancelRequested(); });
    InstallStatus status = config.Configure()           ? InstallStatus::Success
                           : run.IsCancelRequested()    ? InstallStatus::TerminatedByUser
                                                        : InstallStatus::Failed;
    LogStatusLine("STATUS", config.GetResultText());
    return status;
}

void InstallWorker(std::shared_ptr<CWorkerParams> params)
{
    // Stays Failed unless Run returns.
    InstallStatus result = InstallStatus::Failed;
    try {
        CInstaller installer(*params->run, params->data.get(), params->progress.get());
        result = installer.Run();
    } catch (const std::bad_alloc&) {
        CDorvikCore::Get().GetLog().WriteLine("\r\nProgram terminating : WORKER_ERROR : Out of memory\r\n");
    } catch (const std::exception& e) {
        CDorvikCore::Get().GetLog().WriteLine(std::string("\r\nProgram terminating : WORKER_ERROR : ") + e.what() +
                                              "\r\n");
    } catch (...) {
        CDorvikCore::Get().GetLog().WriteLine("\r\nProgram terminating : WORKER_ERROR : Unknown error !\r\n");
    }
    // Set before the progress closes and done is signalled, so whoever waits on done reads the
    // final result.
    params->result = result;
    if (params->progress)
        params->progress->Close();
    params->done->Set();
}

} // namespace dorvik
