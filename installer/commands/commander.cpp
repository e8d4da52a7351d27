/*
 * This is the core of the command interpreter. Execute clears the previous result, splits the line
 * into tokens and lets Run translate and dispatch the command. Run turns every exception into a
 * result code and detail text. Server notices are collected through a handler during the run and
 * written to the protocol afterwards. A cached database left with an open transaction is dropped
 * after each step. Protocol text building, COM error formatting, the packed-file state and the
 * connection check are also here.
 */
#include "installer/commands/commander.h"

#include "installer/common/utils.h"
#include "installer/packed/exceptions.h"
#include "dmo/dmo.h"
#include "winapi/errors.h"

#include <cstdio>
#include <new>

namespace dorvik {

namespace {

// The 70-slash rule that frames a block written by SetBlock.
const std::string kRule(70, '/');

} // namespace

const std::string& CCommand::GetLexema(int index) const
{
    // Static so that the returned reference outlives the call when the index has no token.
    static const std::string empty;
    auto* item = static_cast<const TLexema*>(GetAt(index));
    return item ? item->m_text : empty;
}

// The defaults (kNone, kNoValue) are invalid. {kAsk, 3} is valid; {kSkip, -1} is not.
bool CCommander::TScriptReturn::IsValid() const
{
    bool known = m_nReaction == kSkip || m_nReaction == kAsk || m_nReaction == kStop || m_nReaction == kInform;
    return known && m_nValue != kNoValue;
}

void CCommander::TProtocol::AddLine(const std::string& text, bool numbered, bool warning)
{
    // A numbered call uses up a number even with empty text. An unnumbered line reuses the current
    // number: after two numbered lines, an unnumbered "x" gives "\t2 x\r\n".
    if (numbered)
        ++m_nLine;
    if (text.empty())
        return;
    m_strText += "\t" + std::to_string(m_nLine) + " " + (warning ? "WARNING " : "") + text + "\r\n";
    if (warning)
        ++m_nWarnings;
}

void CCommander::TProtocol::SetBlock(const std::string& text, bool framed, bool warning)
{
    // A block replaces everything before it and restarts line numbering at 0. Its warning count is
    // at most 1.
    Clear();
    if (text.empty())
        return;
    m_strText = (framed ? "\r\n" + kRule : std::string()) + "\r\n" + (warning ? "WARNING " : "") + text +
                "\r\n" + (framed ? kRule + "\r\n" : std::string());
    if (warning)
        m_nWarnings = 1;
}

void CCommander::TProtocol::Clear()
{
    m_strText.clear();
    m_nLine = 0;
    m_nWarnings = 0;
}

std::string FormatComError(const std::string& prefix, std::int32_t hresult, const std::string& description)
{
    std::string message = winapi::FormatHResult(hresult);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    // This fallback is used when the system has no message. For example, 0x80040205 gives
    // "IDispatch error #5" (0x205 - 0x200), and 0x80004005 gives "Unknown error 0x80004005".
    if (message.empty()) {
        auto code = static_cast<std::uint32_t>(hresult);
        char buf[64];
        if (code >= 0x80040201u && code <= 0x8004FFFFu)
            std::snprintf(buf, sizeof buf, "IDispatch error #%u", (code & 0xFFFFu) - 0x200u);
        else
            std::snprintf(buf, sizeof buf, "Unknown error 0x%0X", code);
        message = buf;
    }
    // The HRESULT is printed as a signed decimal, so 0x80004005 appears as -2147467259. The
    // description line has no trailing CRLF.
    return prefix + "HRESULT : " + std::to_string(hresult) + "\r\n" + prefix + "MESSAGE : " + message + "\r\n" +
           prefix + "DESCRIPTION : " + description;
}

CCommander::CCommander(RunContext& run, IProgress* progress) : m_run(run), m_pProgress(progress) { Reset(); }

CCommander::~CCommander() = default;

void CCommander::Reset()
{
    m_result = CommandResult::Ok;
    m_return = TScriptReturn{};
    m_strDetail.clear();
    m_protocol.Clear();
}

void CCommander::SetSubstitution(std::function<std::string(const std::string&)> substitute,
                                 std::function<std::string(const std::string&)> shown)
{
    m_substitute = std::move(substitute);
    m_shownSubstitute = std::move(shown);
}

std::shared_ptr<dmo::Database> CCommander::OpenDatabase(dmo::SQLServer* server, const std::string& name)
{
    // Switching servers drops the cached database. The list is refreshed on every call, so a
    // database created by an earlier step is found.
    if (server != m_databaseServer)
        CloseDatabase();
    auto databases = server->GetDatabases();
    databases->Refresh();
    // The same database gives the same object, with its open connection.
    m_database = databases->Item(name);
    m_databaseServer = server;
    return m_database;
}

void CCommander::CloseDatabase()
{
    m_database.reset();
    m_databaseServer = nullptr;
}

bool CCommander::Execute(dmo::SQLServer* server, const std::string& line)
{
    // Each line starts from a clean result, detail, script return, protocol and notice list.
    Reset();
    m_notices.clear();
    SplitLine(line);
    // Read before the count check, so an empty line leaves an empty keyword and gives
    // NotTranslated.
    m_strKeyword = m_command.GetLexema(1);
    if (m_command.GetCount() == 0) {
        m_result = CommandResult::NotTranslated;
    } else {
        // The handler captures this commander. It is removed after Run, which converts every
        // exception into a result, so later server traffic does not write into a finished step.
        if (server)
            server->SetNoticeHandler([this](const std::string& severity, const std::string& message) {
                m_notices.emplace_back(severity, message);
            });
        // A statement that waits on the server stops when the user cancels.
        dmo::CancelScope cancel([this] { return m_run.IsCancelRequested(); });
        m_result = Run(server);
        if (server)
            server->SetNoticeHandler(nullptr);
    }
    // Closing it rolls back what the step left unfinished.
    if (m_database && m_database->HasOpenTransaction())
        CloseDatabase();
    // Notices are added after the command's own protocol lines, each with its own number.
    AddNotices();
    m_command.DeleteAll();
    return m_result == CommandResult::Ok;
}

// Under the server's own word for them: a server WARNING (such as a
// ROLLBACK with no transaction open) is no warning of the step's.
void CCommander::AddNotices()
{
    for (const auto& [severity, message] : m_notices)
        m_protocol.AddLine(severity + " : " + message, true, false);
    m_notices.clear();
}

void CCommander::SplitLine(const std::string& line)
{
    m_command.DeleteAll();
    for (auto& token : SplitCommandLine(line))
        m_command.Add(new TLexema(std::move(token)));
}

const char* CCommander::GetResultText() const { return GetResultText(GetResultCode()); }

const char* CCommander::GetResultText(int code)
{
    switch (static_cast<CommandResult>(code)) {
    case CommandResult::Ok: return "OK";
    case CommandResult::NotTranslated: return "\xD0\xA1" "an not translate command"; // begins with the Cyrillic Es
    case CommandResult::FunctionNotFound: return "Function not found";
    case CommandResult::BadArgumentCount: return "Bad arguments number";
    case CommandResult::ScriptReturned: return "RSCRIPT RETURN";
    case CommandResult::ScriptNotOpened: return "Can not open Script";
    case CommandResult::FunctionFailed: return "Function failed";
    case CommandResult::DeadConnection: return "Dead connect...";
    case CommandResult::TerminatedByUser: return "Terminated by user...";
    case CommandResult::InvalidScriptReturn: return "Invalid RScript data...";
    case CommandResult::BadFileFormat: return "Can not read file : bad file format";
    case CommandResult::BadFileVersion: return "Can not read file : bad file version";
    case CommandResult::FileCorrupted: return "File is corrupted";
    case CommandResult::ServerError: return "DMO exception";
    case CommandResult::FileError: return "File exception";
    case CommandResult::ArchiveError: return "Archive exception";
    case CommandResult::OutOfMemory: return "Memory exception";
    case CommandResult::UnknownFailure: return "General exception";
    case CommandResult::FileOperationFailed: return "File operation error";
    }
    // Codes without a case, such as 1 or 10, give null.
    return nullptr;
}

CommandResult CCommander::CheckConnection(dmo::SQLServer* server)
{
    // A cancel is reported before the connection is tested. A server error while verifying counts
    // as a dead connection.
    if (m_run.IsCancelRequested())
        return CommandResult::TerminatedByUser;
    try {
        return server && server->VerifyConnection(6) ? CommandResult::Ok : CommandResult::DeadConnection;
    } catch (const dmo::Error&) {
        return CommandResult::DeadConnection;
    }
}

bool CCommander::OpenPackedFile(const std::string& path)
{
    ClosePackedFile();
    // An empty path closes the current file and returns false.
    if (path.empty())
        return false;
    m_bPackedOpen = m_packed.Open(path);
    return m_bPackedOpen;
}

void CCommander::ClosePackedFile()
{
    m_packed.Close();
    m_bPackedOpen = false;
}

CommandResult CCommander::Run(dmo::SQLServer* server)
{
    // The original set the thread and C runtime locales here; setlocale is
    // process-wide and unsafe beside the user-interface thread, so numbers
    // are formatted without the locale instead.
    CommandResult result;
    try {
        int command = -1;
        result = Translate(command);
        if (result == CommandResult::Ok)
            result = Dispatch(server, command);
        // The detail keeps both values even when the pair is invalid, for example "RS_VALUES :
        // 1000 , -1".
        if (result == CommandResult::ScriptReturned) {
            if (!m_return.IsValid())
                result = CommandResult::InvalidScriptReturn;
            m_strDetail = "RS_VALUES : " + std::to_string(m_return.m_nReaction) + " , " +
                          std::to_string(m_return.m_nValue);
        }
    } catch (const CommandFailure& e) {
        result = e.Result();
        m_strDetail = e.what();
    } catch (const CExceptLoadFromBCP& e) {
        result = CommandResult::ServerError;
        m_strDetail = e.m_strText + "\r\n\tFILE : " + e.m_strFile;
    } catch (const dmo::Error& e) {
        result = e.hresult == dmo::kErrCancelled ? CommandResult::TerminatedByUser : CommandResult::ServerError;
        m_strDetail = FormatComError("", e.hresult, e.description);
    } catch (const std::bad_alloc&) {
        result = CommandResult::OutOfMemory;
        m_strDetail = "Out of memory";
    } catch (const CArchiveException& e) {
        result = CommandResult::ArchiveError;
        if (const char* text = ArchiveExceptionCauseText(e.m_cause))
            m_strDetail = text;
    } catch (const CFileException& e) {
        result = CommandResult::FileError;
        if (const char* text = FileExceptionCauseText(e.m_cause))
            m_strDetail = text;
    } catch (...) {
        result = CommandResult::UnknownFailure;
    }
    return result;
}

// Language 0 is used for the log copy. With a nonzero interface language, the string is loaded
// twice: once for the progress line and once in language 0 for `text`.
void SetProgressResourceText(CCommander& commander, int id, const std::string& name, std::string& text)
{
    int language = commander.Context().Language();
    text = name + " : " + res::LoadString(id, language);
    if (IProgress* progress = commander.GetProgress())
        progress->SetLineText(2, text);
    if (language != 0)
        text = name + " : " + res::LoadString(id, 0);
}

} // namespace dorvik
