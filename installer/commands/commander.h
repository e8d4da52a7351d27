// Dorvik's command language: a step line is cut into tokens, its keyword
// looked up, its arguments counted and converted, and the command run; every
// failure becomes a numbered result code with a text, and what the command
// did is kept in a protocol for the log.
#pragma once

#include "installer/commands/commandresult.h"
#include "installer/packed/compressfile.h"
#include "installer/packed/scripttext.h"
#include "installer/common/runcontext.h"
#include "installer/common/slist.h"
#include "winapi/prompt.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace dmo {
class Table;
class SQLServer;
class Database;
class Transaction;
} // namespace dmo

namespace winapi {
class PromptOwner;
}

namespace dorvik {

class CFileManager;
class CScriptList;
struct SyncPlan;

// What the commands show on the progress dialog (line 2: the items of a
// long command).
class IProgress {
public:
    virtual ~IProgress() = default;
    virtual void SetLineText(int line, const std::string& text) = 0;
    virtual void SetRange(int line, int max) = 0;
    virtual void SetPos(int line, int pos) = 0;
    virtual void StepIt(int line) = 0;
    virtual void ShowThirdLine(bool show) = 0;
    // Line 0 counts sections, line 1 the steps of a section; the engine
    // also sets the title, advances by several steps and ends the run.
    virtual void SetTitle(const std::string& text) {}
    virtual void OffsetPos(int line, int offset) {}
    virtual void Close() {}
    // The window that boxes asked during the run belong to; null, or one
    // without a window, when nothing is shown.
    virtual std::shared_ptr<winapi::PromptOwner> GetOwner() const { return nullptr; }
};

struct TLexema : TListItem {
    explicit TLexema(std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};

// The tokens of one line: 1 the keyword, 2..n the arguments.
class CCommand : public CSList {
public:
    const std::string& GetLexema(int index) const;
};

// The failure of a bulk-copy load: its text and the data file.
class CExceptLoadFromBCP : public std::runtime_error {
public:
    CExceptLoadFromBCP(std::string text, std::string file)
        : std::runtime_error(text), m_strText(std::move(text)), m_strFile(std::move(file))
    {
    }
    std::string m_strText;
    std::string m_strFile;
};

// "HRESULT : n", "MESSAGE : text", "DESCRIPTION : text", each line after
// `prefix`.
std::string FormatComError(const std::string& prefix, std::int32_t hresult, const std::string& description);

// The arguments of a step line that name databases, by the command table;
// none for a line of no known command.
std::vector<std::string> DatabaseArguments(const std::string& line);

class CCommander {
public:
    struct TScriptReturn {
        // The reactions a script may ask of the engine.
        static constexpr std::int32_t kSkip = 0;     // skip `value` steps, asking nothing
        static constexpr std::int32_t kNone = 1000;  // no pair returned
        static constexpr std::int32_t kAsk = 1001;   // skip them unless the user answers Yes
        static constexpr std::int32_t kStop = 1002;  // show the error and fail the run
        static constexpr std::int32_t kInform = 1003;
        static constexpr std::int32_t kNoValue = -1;

        std::int32_t m_nReaction = kNone;
        std::int32_t m_nValue = kNoValue;
        bool m_bSuppressMessage = false;
        bool IsValid() const;
    };

    struct TProtocol {
        std::string m_strText;
        std::int32_t m_nLine = 0;
        std::int32_t m_nWarnings = 0;
        void AddLine(const std::string& text, bool numbered, bool warning);
        void SetBlock(const std::string& text, bool framed, bool warning);
        void Clear();
    };

    // The file manager of the file commands (filecommands.cpp).
    class CDorvikFileManager;

    CCommander(RunContext& run, IProgress* progress);
    CCommander(const CCommander&) = delete;
    CCommander& operator=(const CCommander&) = delete;
    virtual ~CCommander();

    // True when the result code is 0. `server` may be null for commands
    // that need none.
    bool Execute(dmo::SQLServer* server, const std::string& line);
    void Reset();

    CommandResult GetResult() const { return m_result; }
    // The result's number, as the log writes it.
    int GetResultCode() const { return static_cast<int>(m_result); }
    // The keyword of the last line run, as it was written.
    const std::string& GetKeyword() const { return m_strKeyword; }
    // Null for a code without text.
    const char* GetResultText() const;
    static const char* GetResultText(int code);
    const std::string& GetDetailText() const { return m_strDetail; }
    const TScriptReturn& GetScriptReturn() const { return m_return; }
    const TProtocol& GetProtocol() const { return m_protocol; }
    TProtocol& Protocol() { return m_protocol; }
    IProgress* GetProgress() const { return m_pProgress; }
    RunContext& Context() const { return m_run; }

    // TerminatedByUser when the run is cancelled, DeadConnection when the
    // server's connection is dead and cannot be made again, Ok otherwise.
    CommandResult CheckConnection(dmo::SQLServer* server);

    // The section's packed data file; an empty name only closes it.
    bool OpenPackedFile(const std::string& path);
    void ClosePackedFile();
    bool IsPackedFileOpen() const { return m_bPackedOpen; }

    // The macro substitution of the current step, for scripts run with it;
    // `shown` makes the text the log shows of a batch (the password hidden).
    void SetSubstitution(std::function<std::string(const std::string&)> substitute,
                         std::function<std::string(const std::string&)> shown = {});

    // The database a step names, from the server's list read afresh, so
    // that one an earlier step created is found. The last one a script or
    // bulk load used stays open for the next step, so that steps on one
    // database in turn share its session as they would share the server's
    // one connection; a step on another database, any other command and a
    // transaction left open end it.
    std::shared_ptr<dmo::Database> OpenDatabase(dmo::SQLServer* server, const std::string& name);
    void CloseDatabase();

    // The tokens of the line just split (for tests of the splitter).
    const CCommand& GetCommand() const { return m_command; }
    void SplitLine(const std::string& line);

protected:
    // A unit per family of commands; the interpreter's own work is in
    // commander.cpp.
    void AddNotices();
    CommandResult Run(dmo::SQLServer* server);

    // The keyword table, the dispatch and the script commands
    // (scriptcommands.cpp).
    CommandResult Translate(int& command) const;
    CommandResult Dispatch(dmo::SQLServer* server, int command);
    CommandResult RunScript(dmo::SQLServer* server, const std::string& database, const std::string& file,
                            bool returnsValues, bool substitute);
    void LoadScriptBatches(const std::string& file, std::vector<std::string>& batches);

    // The file commands (filecommands.cpp).
    CommandResult FileCopy(const std::string& source, const std::string& target, bool overwrite,
                           bool clearReadOnly, bool recursive, bool ignoreErrors);
    CommandResult FileMove(const std::string& source, const std::string& target, bool folders, bool ignoreErrors);
    CommandResult FileRename(const std::string& source, const std::string& pattern, bool folders,
                             bool ignoreErrors);
    CommandResult FileDelete(const std::string& path, bool recursive, bool ignoreErrors);
    CommandResult FileSetAttributes(const std::string& path, std::uint32_t mask, bool recursive,
                                    bool ignoreErrors);
    CommandResult FileClearAttributes(const std::string& path, std::uint32_t mask, bool recursive,
                                      bool ignoreErrors);
    CommandResult FileCreatePath(const std::string& path);
    CommandResult TakeFileResult(const CFileManager& manager);

    // Whole databases (dbcommands.cpp). LoadDump: Ok restored,
    // FunctionFailed when the restore cannot be set up, TerminatedByUser
    // when Cancel stopped it (the database then stays as it was).
    CommandResult LoadDump(dmo::SQLServer* server, const std::string& database, const std::string& file);
    CommandResult RemoveDB(dmo::SQLServer* server, const std::string& database);

    // Table structure (syncdb.cpp).
    CommandResult SyncDBs(dmo::SQLServer* server, const std::string& target, const std::string& reference);
    // The passes walk the tables of one side as SyncDBs read them
    // (Tables::LoadAll): the target's for the keys, the reference's else;
    // each finds the other side's tables among those read with it.
    CommandResult StripForeignKeys(dmo::SQLServer* server, dmo::Database& target, dmo::Database& reference,
                                   const std::vector<std::shared_ptr<dmo::Table>>& targetTables,
                                   const std::vector<std::shared_ptr<dmo::Table>>& referenceTables,
                                   std::string& step);
    CommandResult StripTableObjects(dmo::SQLServer* server, dmo::Database& target, dmo::Database& reference,
                                    const std::vector<std::shared_ptr<dmo::Table>>& targetTables,
                                    const std::vector<std::shared_ptr<dmo::Table>>& referenceTables,
                                    std::string& step);

    // Permissions (permissions.cpp).
    CommandResult ProcessPermissions(dmo::SQLServer* server, const std::string& database, const std::string& file,
                                     bool save, bool tables, bool views, bool procedures, bool deleteFile,
                                     bool grantToPublic, bool functions);

private:
    // The steps of SyncDBs (syncdb.cpp).
    struct SyncRun;
    SyncRun OpenSyncRun(dmo::SQLServer* server, const std::string& targetName, const std::string& referenceName,
                        std::unique_ptr<dmo::Transaction>& transaction, std::string& step);
    void ScriptSyncTables(SyncRun& run, std::string& step);
    SyncPlan PlanSync(SyncRun& run);
    CommandResult MakeSyncTables(dmo::SQLServer* server, SyncRun& run, std::string& step);

    // The steps of ProcessPermissions (permissions.cpp).
    struct PermissionWalk;
    std::optional<CommandResult> LoadSavedPermissions(CScriptList& list, const std::string& file);
    CommandResult WalkPermissions(PermissionWalk& walk, int kind);
    CommandResult SavePermissionsFile(const CScriptList& list, const std::string& file);
    void FinishPermissionsRestore(const std::string& file, bool deleteFile);
    void ReplayGrants(dmo::Database& db, std::int32_t kind, const std::string& fullName, const std::string& text);

    TScriptReturn m_return;
    CPackedFile m_packed;
    bool m_bPackedOpen = false;
    std::function<std::string(const std::string&)> m_substitute;
    std::function<std::string(const std::string&)> m_shownSubstitute;
    std::shared_ptr<dmo::Database> m_database;
    dmo::SQLServer* m_databaseServer = nullptr;
    // What the server said beside the results of the current command.
    std::vector<std::pair<std::string, std::string>> m_notices;
    RunContext& m_run;
    IProgress* m_pProgress;
    CCommand m_command;
    CommandResult m_result = CommandResult::Ok;
    std::string m_strKeyword;
    std::string m_strDetail;
    TProtocol m_protocol;
};

// "name : string" in the interface language on progress line 2; `text`
// receives the same in English, for the log.
void SetProgressResourceText(CCommander& commander, int id, const std::string& name, std::string& text);

} // namespace dorvik
