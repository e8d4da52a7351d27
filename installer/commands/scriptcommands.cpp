// The command table: a line's keyword is looked up and its arguments
// counted and converted, and the command called; and the two script
// commands, Script and RScript.
#include "installer/commands/commander.h"

#include "installer/commands/bulkcopy.h"
#include "installer/common/utils.h"
#include "dmo/dmo.h"
#include "winapi/files.h"
#include "winapi/folders.h"
#include "winapi/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace dorvik {

namespace {

// Where the text stops being UTF-8 as the server reads it (no overlong
// forms, surrogates or values past U+10FFFF, and no NUL, where the server
// would see the batch end), or npos when it is UTF-8.
std::size_t FirstNonUtf8(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x80) {
            if (c == 0)
                return i;
            ++i;
            continue;
        }
        std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (length == 0 || i + length > n)
            return i;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
        else if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
        if (p[i + 1] < lo || p[i + 1] > hi)
            return i;
        for (std::size_t k = 2; k < length; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return i;
        i += length;
    }
    return std::string::npos;
}

enum Command {
    cmdConfigDB,
    cmdScript,
    cmdRScript,
    cmdLoadBcp,
    cmdLoadDump,
    cmdRemoveDB,
    cmdSyncDBs,
    cmdSavePermissions,
    cmdRestorePermissions,
    cmdFileCopy,
    cmdFileMove,
    cmdFileRename,
    cmdFileDelete,
    cmdFileSetAttributes,
    cmdFileClearAttributes,
    cmdFileCreatePath,
    cmdListChangedObjects,
};

struct Keyword {
    const char* name;
    int minArgs;
    int maxArgs;
    unsigned databases; // bit n: argument n names a database
};

const Keyword kKeywords[] = {
    {"ConfigDB", 0, 0, 0},
    {"Script", 2, 3, 1u << 1},
    {"RScript", 2, 3, 1u << 1},
    {"LoadBcp", 2, 3, 1u << 1},
    {"LoadDump", 2, 2, 1u << 1},
    {"RemoveDB", 1, 1, 1u << 1},
    {"SyncDBs", 2, 2, 1u << 1 | 1u << 2},
    {"SavePermissions", 6, 6, 1u << 1},
    {"RestorePermissions", 8, 8, 1u << 1},
    {"FileCopy", 6, 6, 0},
    {"FileMove", 4, 4, 0},
    {"FileRename", 4, 4, 0},
    {"FileDelete", 3, 3, 0},
    {"FileSetAttributes", 4, 4, 0},
    {"FileClearAttributes", 4, 4, 0},
    {"FileCreatePath", 1, 1, 0},
    {"ListChangedObjects", 2, 2, 1u << 1},
};

// The C runtime's decimal conversion: leading blanks, a sign and the
// digits that follow; anything else gives 0.
int toInt(const std::string& text)
{
    errno = 0;
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

bool isOne(const std::string& text) { return toInt(text) == 1; }

const char* const kPasswordStatement = "the statement holds the password; the server's message is not shown";

} // namespace

std::vector<std::string> DatabaseArguments(const std::string& line)
{
    std::vector<std::string> tokens = SplitCommandLine(line), names;
    if (tokens.empty())
        return names;
    for (const Keyword& keyword : kKeywords) {
        if (!winapi::Utf8EqualNoCase(tokens[0], keyword.name))
            continue;
        for (std::size_t n = 1; n < tokens.size() && n < 32; ++n)
            if (keyword.databases & (1u << n))
                names.push_back(tokens[n]);
        break;
    }
    return names;
}

CommandResult CCommander::Translate(int& command) const
{
    const std::string& keyword = m_command.GetLexema(1);
    int args = m_command.GetCount() - 1;
    for (int i = 0; i < static_cast<int>(std::size(kKeywords)); ++i) {
        if (!winapi::Utf8EqualNoCase(keyword, kKeywords[i].name))
            continue;
        if (args < kKeywords[i].minArgs || args > kKeywords[i].maxArgs)
            return CommandResult::BadArgumentCount;
        command = i;
        return CommandResult::Ok;
    }
    return CommandResult::FunctionNotFound;
}

CommandResult CCommander::Dispatch(dmo::SQLServer* server, int command)
{
    auto arg = [this](int n) -> const std::string& { return m_command.GetLexema(n + 1); };
    int args = m_command.GetCount() - 1;
    auto path = [&](int n) { return winapi::FromKitPath(arg(n)); };
    // The other commands find the databases as they stand, with no session
    // of an earlier step left on them.
    if (command != cmdScript && command != cmdRScript && command != cmdLoadBcp && command != cmdListChangedObjects)
        CloseDatabase();
    switch (command) {
    case cmdConfigDB:
        return CommandResult::ConfigureDatabase;
    case cmdScript:
    case cmdRScript:
        return RunScript(server, arg(1), arg(2), command == cmdRScript, args == 3 && isOne(arg(3)));
    case cmdFileCopy:
        return FileCopy(path(1), path(2), isOne(arg(3)), isOne(arg(4)), isOne(arg(5)), isOne(arg(6)));
    case cmdFileMove:
        return FileMove(path(1), path(2), isOne(arg(3)), isOne(arg(4)));
    case cmdFileRename:
        return FileRename(path(1), arg(2), isOne(arg(3)), isOne(arg(4)));
    case cmdFileDelete:
        return FileDelete(path(1), isOne(arg(2)), isOne(arg(3)));
    case cmdFileSetAttributes:
        return FileSetAttributes(path(1), static_cast<std::uint32_t>(toInt(arg(2))), isOne(arg(3)), isOne(arg(4)));
    case cmdFileClearAttributes:
        return FileClearAttributes(path(1), static_cast<std::uint32_t>(toInt(arg(2))), isOne(arg(3)),
                                   isOne(arg(4)));
    case cmdFileCreatePath:
        return FileCreatePath(path(1));
    case cmdLoadDump:
        return LoadDump(server, arg(1), path(2));
    case cmdRemoveDB:
        return RemoveDB(server, arg(1));
    case cmdSyncDBs:
        return server ? SyncDBs(server, arg(1), arg(2)) : CommandResult::DeadConnection;
    case cmdSavePermissions: {
        constexpr bool save = true, deleteFile = false, grantToPublic = false;
        const bool tables = isOne(arg(3)), views = isOne(arg(4)), procedures = isOne(arg(5)),
                   functions = isOne(arg(6));
        return ProcessPermissions(server, arg(1), m_run.ResolvePath(path(2)), save, tables, views, procedures,
                                  deleteFile, grantToPublic, functions);
    }
    case cmdRestorePermissions: {
        constexpr bool save = false;
        const bool tables = isOne(arg(3)), views = isOne(arg(4)), procedures = isOne(arg(5)),
                   deleteFile = isOne(arg(6)), grantToPublic = isOne(arg(7)), functions = isOne(arg(8));
        return ProcessPermissions(server, arg(1), m_run.ResolvePath(path(2)), save, tables, views, procedures,
                                  deleteFile, grantToPublic, functions);
    }
    case cmdLoadBcp:
        LoadFromBcp(*this, server, arg(1), arg(2), args < 3 || toInt(arg(3)) != 0);
        return CommandResult::Ok;
    case cmdListChangedObjects:
        ListChangedObjects(*this, server, arg(1), arg(2));
        return CommandResult::Ok;
    default:
        return CommandResult::FunctionNotFound; // Translate hands over only the table's commands
    }
}

void CCommander::LoadScriptBatches(const std::string& file, std::vector<std::string>& batches)
{
    batches.clear();
    std::string text;
    if (m_bPackedOpen && m_packed.HasEntry(file)) {
        std::vector<std::uint8_t> bytes;
        if (!m_packed.ReadEntry(file, bytes))
            throw CommandFailure(CommandResult::ScriptNotOpened);
        text.assign(bytes.begin(), bytes.end());
    } else {
        std::string path = m_run.ResolvePath(winapi::FromKitPath(file));
        auto script = winapi::FileForReading::Open(path);
        if (!script.IsOpen()) {
            if (script.Errno() == 0)
                m_protocol.AddLine("Script " + file + " : " + script.Refusal() + "; it is not run", true, false);
            throw CommandFailure(CommandResult::ScriptNotOpened);
        }
        if (!winapi::ReadAll(script.Fd(), text))
            throw CommandFailure(CommandResult::ScriptNotOpened);
    }
    // Editors save UTF-8 with a byte-order mark; the server must not see it.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    // Text in another encoding would fail at the server part-way, after the
    // batches before it had run: it is refused before the first one.
    if (std::size_t bad = FirstNonUtf8(text); bad != std::string::npos) {
        std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + bad, '\n'));
        m_protocol.AddLine("Script " + file + ", line " + std::to_string(line) +
                               " : not UTF-8 text (save the script in UTF-8)",
                           true, false);
        throw CommandFailure(CommandResult::ScriptNotOpened);
    }
    batches = SplitScriptBatches(text);
}

CommandResult CCommander::RunScript(dmo::SQLServer* server, const std::string& database, const std::string& file,
                                    bool returnsValues, bool substitute)
{
    // Cleared only by the normal end below: when the script cannot be read
    // or a batch throws, it stays set, and the engine shows no message box
    // of the step for that failure, whose own error and failing batch the
    // log holds.
    m_return.m_bSuppressMessage = true;
    std::vector<std::string> batches;
    LoadScriptBatches(file, batches);
    bool several = batches.size() > 1;
    if (several && m_pProgress) {
        m_pProgress->ShowThirdLine(true);
        m_pProgress->SetRange(2, static_cast<int>(batches.size()));
        m_pProgress->SetPos(2, 0);
    }
    CommandResult result = CommandResult::Ok;
    std::shared_ptr<dmo::Database> db;
    if (server) {
        // A connection lost since the last step is reset before the
        // database list is read through it.
        result = CheckConnection(server);
        if (result == CommandResult::Ok)
            db = OpenDatabase(server, database);
    }
    std::size_t count = result == CommandResult::Ok ? batches.size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        result = db ? CheckConnection(server) : CommandResult::DeadConnection;
        if (result != CommandResult::Ok)
            break;
        if (m_pProgress)
            m_pProgress->SetLineText(2, "Command " + std::to_string(i));
        std::string batch = substitute && m_substitute ? m_substitute(batches[i]) : batches[i];
        std::string shown = substitute && m_shownSubstitute ? m_shownSubstitute(batches[i]) : batch;
        m_protocol.SetBlock(shown, true, false);
        // The server quotes pieces of what it could not take, or of what a
        // notice names: of a batch that held the password, the log gets
        // the SQLSTATE and a fixed text only.
        const bool heldPassword = shown != batch;
        const std::size_t notices = m_notices.size();
        auto hideNotices = [&] {
            if (heldPassword)
                for (std::size_t n = notices; n < m_notices.size(); ++n)
                    m_notices[n].second = kPasswordStatement;
        };
        try {
            if (!returnsValues) {
                db->ExecuteImmediate(batch);
            } else {
                auto results = db->ExecuteWithResults(batch);
                results->SetCurrentResultSet(results->ResultSets());
                if (results->Rows() == 1 && results->Columns() == 2) {
                    m_return.m_nReaction = results->GetColumnLong(1, 1);
                    m_return.m_nValue = results->GetColumnLong(1, 2);
                }
                result = CommandResult::ScriptReturned;
            }
        } catch (dmo::Error& e) {
            hideNotices();
            if (heldPassword)
                e.description = (e.sqlstate.empty() ? "" : "[SQLSTATE " + e.sqlstate + "] ") + kPasswordStatement;
            throw;
        }
        hideNotices();
        if (m_pProgress)
            m_pProgress->StepIt(2);
    }
    if (several && m_pProgress)
        m_pProgress->ShowThirdLine(false);
    if (result == CommandResult::Ok)
        m_protocol.Clear();
    m_return.m_bSuppressMessage = false;
    return result;
}

} // namespace dorvik
