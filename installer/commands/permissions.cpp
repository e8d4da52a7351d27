#include "installer/commands/commander.h"

#include "installer/commands/grantstatement.h"
#include "installer/commands/scriptlist.h"
#include "installer/common/utils.h"
#include "installer/packed/exceptions.h"
#include "dmo/names.h"
#include "dmo/objects.h"
#include "dmo/quote.h"
#include "dmo/tables.h"
#include "dmo/transaction.h"
#include "winapi/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace dorvik {

namespace {

// User functions, one row per name and schema (the overloads go together).
const char* const kFunctionsQuery =
    "SELECT DISTINCT p.proname AS \"Name\", n.nspname AS \"Owner\", 'FN' AS \"Type\" FROM pg_proc p "
    "JOIN pg_namespace n ON n.oid = p.pronamespace WHERE p.prokind = 'f' "
    "AND n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname NOT LIKE 'pg\\_%' "
    "AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_proc'::regclass AND d.objid = p.oid "
    "AND d.deptype = 'e') ORDER BY 3, 1";

const int kKindIds[] = {res::IDS_KIND_TABLE, res::IDS_KIND_VIEW, res::IDS_KIND_PROCEDURE, res::IDS_KIND_FUNCTION};

void EraseAll(std::string& text, const std::string& what)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

// One object of a kind as the walk sees it.
struct PermissionObject {
    bool system = false;
    std::string fullName;
    std::function<std::string()> script;
    std::function<std::string()> grantAllToPublic;
};

template <class T>
PermissionObject Describe(const std::shared_ptr<T>& object, bool system)
{
    return {system, object->QualifiedName(), [object] { return object->Script(dmo::kScriptPermissions, 16); },
            [object] { return object->ScriptGrantAllToPublic(); }};
}

// A saved name as PostgreSQL reads it, in the form the walk writes names
// ("schema"."name"): parts the file wrote unquoted fold to lower case,
// quoted parts keep their case. A name that does not parse stays as it is.
std::string SavedObjectName(const std::string& text)
{
    std::string folded;
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        folded += !quoted && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    try {
        dmo::ObjectName name = dmo::ParseObjectName(folded);
        return dmo::QuoteQualified(name.schema, name.name);
    } catch (const dmo::Error&) {
        return text;
    }
}

// A statement that names columns, once per column: a column that is gone
// then skips its own grant only. The privileges on the whole object stay
// together. Empty for a statement that names no column.
std::vector<GrantStatement> OnePerColumn(const GrantStatement& statement)
{
    std::vector<GrantStatement> parts;
    GrantStatement whole = statement;
    whole.privileges.clear();
    for (const auto& privilege : statement.privileges) {
        if (privilege.columns.empty()) {
            whole.privileges.push_back(privilege);
            continue;
        }
        for (const auto& column : privilege.columns) {
            GrantStatement part = statement;
            part.privileges = {{privilege.name, {column}}};
            parts.push_back(std::move(part));
        }
    }
    if (!parts.empty() && !whole.privileges.empty())
        parts.insert(parts.begin(), std::move(whole));
    return parts;
}

// A column, a routine overload, a role or a type the object's grant names
// that the database no longer has.
bool IsGoneObject(const dmo::Error& e)
{
    return e.sqlstate == "42703" || e.sqlstate == "42883" || e.sqlstate == "42704";
}

// Written beside the old file and moved over it only when whole, for this
// user alone.
void SaveReplacing(const CScriptList& list, const std::string& path)
{
    const bool replaced = winapi::AtomicReplaceFile(path, [&list](const std::string& temporary, int fd) {
        if (::fchmod(fd, 0600) != 0)
            return false;
        list.Save(temporary);
        return true;
    });
    if (!replaced)
        CFileException::ThrowErrno(errno, path);
}

} // namespace

// Replays one object's saved statements. They are data: unless every one
// is a GRANT or REVOKE on this very object, none runs, and what runs is
// written again from the fields read, never the file's text. They run all
// at once when they go through; otherwise one at a time, where a grant on
// a column, a function overload or a role the database no longer has is
// logged and skipped and the rest still run. A grant another role made
// is made as that role again; where that role cannot, the installer's
// login makes it and the log says so.
void CCommander::ReplayGrants(dmo::Database& db, std::int32_t kind, const std::string& fullName,
                              const std::string& text)
{
    dmo::ObjectName filed;
    try {
        filed = dmo::ParseObjectName(fullName);
    } catch (const dmo::Error&) {
    }
    std::string refused;
    const std::string shownName = std::string(ScriptKindName(kind)) + " " + fullName;
    std::vector<GrantStatement> statements = ParseSavedGrants(text, kind, filed.schema, filed.name, refused);
    if (statements.empty()) {
        if (!refused.empty())
            m_protocol.AddLine(shownName + " : its saved permissions are not replayed, a statement is not a "
                               "GRANT or REVOKE on it: " + refused, true, true);
        return;
    }
    auto fail = [&](const std::string& statement) { m_protocol.AddLine("ERROR  : " + statement, true, false); };
    // One statement; a gone column, overload or role gives false, logged
    // when asked.
    auto run = [&](const std::string& statement, bool log) {
        try {
            db.ExecuteImmediate(statement, 0);
            return true;
        } catch (const dmo::Error& e) {
            if (!IsGoneObject(e)) {
                fail(statement);
                throw;
            }
            if (log)
                m_protocol.AddLine(statement + " : " + e.description + ", skipped", true, false);
            return false;
        }
    };
    auto runSplitting = [&](const GrantStatement& statement) {
        std::vector<GrantStatement> parts = OnePerColumn(statement);
        if (run(WriteGrant(statement, false), parts.empty()))
            return;
        for (const auto& part : parts)
            run(WriteGrant(part, false), true);
    };

    std::string plain;
    for (const auto& statement : statements)
        if (!statement.grantor)
            plain += WriteGrant(statement) + ";\r\n";
    bool together = false;
    if (!plain.empty()) {
        try {
            db.ExecuteImmediate(plain, 0);
            together = true;
        } catch (const dmo::Error& e) {
            if (!IsGoneObject(e)) {
                fail(plain);
                throw;
            }
        }
    }
    for (const auto& statement : statements) {
        if (!statement.grantor) {
            if (!together)
                runSplitting(statement);
            continue;
        }
        // As the grantor, in a transaction that stays only when the server
        // granted everything (it warns for what the grantor may not give).
        const std::string asWritten = WriteGrant(statement);
        bool asGrantor = false;
        std::size_t notices = m_notices.size();
        try {
            dmo::Transaction transaction(db.shared_from_this(), {{"role", *statement.grantor}});
            db.ExecuteImmediate(asWritten, 0);
            if (std::none_of(m_notices.begin() + static_cast<std::ptrdiff_t>(notices), m_notices.end(),
                             [](const auto& n) { return n.first == "WARNING"; })) {
                transaction.Commit();
                asGrantor = true;
            }
        } catch (const dmo::Error& e) {
            if (e.hresult == dmo::kErrCancelled || e.hresult == dmo::kErrConnection)
                throw;
        }
        m_notices.resize(std::min(m_notices.size(), notices));
        if (asGrantor)
            continue;
        m_protocol.AddLine(asWritten + " : " + *statement.grantor +
                               " cannot make this grant now; it is made by the object's owner instead",
                           true, false);
        runSplitting(statement);
    }
}

// One walk over the permissions of a database: the objects of each kind in
// turn, saved to the list or given back from it.
struct CCommander::PermissionWalk {
    dmo::SQLServer* server;
    std::shared_ptr<dmo::Database> db;
    std::shared_ptr<dmo::Tables> tables;
    std::shared_ptr<dmo::Views> views;
    std::shared_ptr<dmo::StoredProcedures> procedures;
    CScriptList list;
    bool save;
    bool grantToPublic;
    int language;

    // The objects of a kind (1 tables, 2 views, 3 procedures, 4 functions),
    // each read when the walk comes to it.
    std::vector<std::function<PermissionObject()>> Objects(int kind) const;
};

std::vector<std::function<PermissionObject()>> CCommander::PermissionWalk::Objects(int kind) const
{
    std::vector<std::function<PermissionObject()>> objects;
    if (kind == 1) {
        // Every table's name and statements in one read; a table the read
        // missed is asked on its own, as any other object.
        auto scripts = std::make_shared<std::map<std::uint32_t, dmo::RelationGrants>>(tables->ScriptPermissions());
        for (int i = 1, n = tables->Count(); i <= n; ++i)
            objects.push_back([list = tables, scripts, i] {
                auto t = list->Item(i);
                auto found = scripts->find(t->Oid());
                if (found == scripts->end())
                    return Describe(t, t->TypeOf() != dmo::kTypeUserTable);
                const dmo::RelationGrants& g = found->second;
                return PermissionObject{g.extension, g.qualifiedName, [text = g.script] { return text; },
                                        [t] { return t->ScriptGrantAllToPublic(); }};
            });
    } else if (kind == 2) {
        for (int i = 1, n = views->Count(); i <= n; ++i)
            objects.push_back([list = views, i] {
                auto v = list->Item(i);
                return Describe(v, v->SystemObject());
            });
    } else if (kind == 3) {
        for (int i = 1, n = procedures->Count(); i <= n; ++i)
            objects.push_back([list = procedures, i] {
                auto p = list->Item(i);
                return Describe(p, p->SystemObject());
            });
    } else {
        auto rows = db->ExecuteWithResults(kFunctionsQuery);
        for (int i = 1, n = rows->Rows(); i <= n; ++i)
            objects.push_back([db = db, rows, i] {
                auto f = db->GetObjectByName(rows->GetColumnString(i, 1), dmo::kTypeUserFunction,
                                             rows->GetColumnString(i, 2));
                PermissionObject o = Describe(f, f->TypeOf() != dmo::kTypeUserFunction);
                auto script = o.script;
                o.script = [script] {
                    std::string text = script();
                    for (const char* action : {",  UPDATE", ",  INSERT", ",  DELETE"})
                        EraseAll(text, action);
                    return text;
                };
                return o;
            });
    }
    return objects;
}

// The saved file a restore gives back, its names as PostgreSQL reads them;
// the run's result when the restore ends here.
std::optional<CommandResult> CCommander::LoadSavedPermissions(CScriptList& list, const std::string& file)
{
    std::string notOwn;
    switch (list.Load(file, true, &notOwn)) {
    case CScriptList::loadOK: break;
    case CScriptList::loadNotOwn:
        // Statements someone else could have written are not run.
        m_protocol.AddLine("File " + file + " : " + notOwn + "; it is not used and no permission is restored", true,
                           true);
        return CommandResult::Ok;
    case CScriptList::loadBadMarker: return CommandResult::BadFileFormat;
    case CScriptList::loadBadVersion: return CommandResult::BadFileVersion;
    case CScriptList::loadCutShort: return CommandResult::FileCorrupted;
    }
    // A file of the Windows build holds Transact-SQL under [owner].[name].
    for (TListItem* p = list.GetHead(); p; p = p->m_pNext)
        if (static_cast<TScriptListItem*>(p)->m_strName.rfind('[', 0) == 0) {
            m_strDetail = "the permissions file holds Transact-SQL of the Windows build and cannot be replayed";
            return CommandResult::BadFileFormat;
        }
    // PostgreSQL's names differ by case ("Foo" and foo are two tables): a
    // saved name finds the object it names and no other.
    for (TListItem* p = list.GetHead(); p; p = p->m_pNext) {
        auto* item = static_cast<TScriptListItem*>(p);
        item->m_strName = SavedObjectName(item->m_strName);
    }
    return std::nullopt;
}

// Saves, replays or grants to PUBLIC the permissions of every object of
// one kind, last first.
CommandResult CCommander::WalkPermissions(PermissionWalk& walk, int kind)
{
    std::vector<std::function<PermissionObject()>> objects = walk.Objects(kind);
    int n = static_cast<int>(objects.size());
    if (m_pProgress) {
        m_pProgress->SetRange(2, n);
        m_pProgress->SetPos(2, 0);
    }
    std::string kindName = res::LoadString(kKindIds[kind - 1], walk.language);
    for (int i = n; i >= 1; --i) {
        if (CommandResult result = CheckConnection(walk.server); result != CommandResult::Ok)
            return result;
        PermissionObject object = objects[static_cast<std::size_t>(i) - 1]();
        if (!object.system) {
            if (m_pProgress)
                m_pProgress->SetLineText(2, kindName + " : " + object.fullName);
            if (walk.save) {
                auto* item = new TScriptListItem;
                item->m_nKind = kind;
                item->m_strName = object.fullName;
                walk.list.Add(item);
                item->m_strText = object.script();
            } else if (TScriptListItem* item = walk.list.Find(kind, object.fullName)) {
                std::string text = item->m_strText;
                walk.list.Remove(item);
                if (!text.empty())
                    ReplayGrants(*walk.db, kind, object.fullName, text);
            } else if (walk.grantToPublic) {
                std::string text = object.grantAllToPublic();
                m_protocol.AddLine(text, true, false);
                try {
                    walk.db->ExecuteImmediate(text, 0);
                } catch (const dmo::Error&) {
                    m_protocol.AddLine("ERROR  : " + text, true, false);
                    throw;
                }
            }
        }
        if (m_pProgress)
            m_pProgress->StepIt(2);
    }
    return CommandResult::Ok;
}

// A save stays marked until a restore of it goes through: a run that failed
// between the two must not have its rerun save over the only record of the
// grants it took away.
CommandResult CCommander::SavePermissionsFile(const CScriptList& list, const std::string& file)
{
    const std::string unreplayed = file + ".unreplayed";
    std::error_code ec;
    // Files of another user's, or files others may write, are no save of
    // this installer's: they are replaced, not kept.
    std::string notOwn;
    for (const std::string& path : {file, unreplayed})
        if (notOwn = NotOwnFileReason(path); !notOwn.empty()) {
            m_protocol.AddLine("File " + path + " : " + notOwn + "; it is not used", true, true);
            ::unlink(unreplayed.c_str());
            break;
        }
    if (notOwn.empty() && std::filesystem::exists(unreplayed, ec) && std::filesystem::exists(file, ec)) {
        const std::string beside = file + ".new";
        SaveReplacing(list, beside);
        m_protocol.AddLine("File " + file + " : its permissions have not been restored yet; it is kept, and this "
                           "save is written to " + beside,
                           true, true);
        return CommandResult::Ok;
    }
    int fd = ::open(unreplayed.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        CFileException::ThrowErrno(errno, unreplayed);
    ::close(fd);
    SaveReplacing(list, file);
    return CommandResult::Ok;
}

// A restore that went through: the save is no longer marked, what a rerun
// saved beside it is outdated, and the file goes when asked.
void CCommander::FinishPermissionsRestore(const std::string& file, bool deleteFile)
{
    const std::string unreplayed = file + ".unreplayed";
    if (::unlink(unreplayed.c_str()) != 0 && errno != ENOENT)
        CFileException::ThrowErrno(errno, unreplayed);
    if (const std::string beside = file + ".new"; ::unlink(beside.c_str()) == 0)
        m_protocol.AddLine("File " + beside + " : removed, the permissions of " + file + " are restored", false,
                           false);
    if (!deleteFile)
        return;
    std::string removing = "File " + file + " : removing ...";
    if (m_pProgress)
        m_pProgress->SetLineText(2, removing);
    m_protocol.AddLine(removing, true, false);
    if (::unlink(file.c_str()) != 0)
        CFileException::ThrowErrno(errno, file);
    m_protocol.AddLine("File " + file + " : successfully removed", false, false);
}

CommandResult CCommander::ProcessPermissions(dmo::SQLServer* server, const std::string& database,
                                             const std::string& file, bool save, bool tables, bool views,
                                             bool procedures, bool deleteFile, bool grantToPublic, bool functions)
{
    if (!tables && !views && !procedures && !functions)
        return CommandResult::Ok;
    int language = m_run.Language();
    if (m_pProgress) {
        m_pProgress->ShowThirdLine(true);
        m_pProgress->SetLineText(2, res::LoadString(res::IDS_REFRESH_DATABASE_INFO, language));
    }
    struct HideLine {
        IProgress* progress;
        ~HideLine()
        {
            if (progress)
                progress->ShowThirdLine(false);
        }
    } hide{m_pProgress};
    if (!server)
        return CommandResult::DeadConnection;
    auto databases = server->GetDatabases();
    databases->Refresh();
    auto db = databases->Item(database);
    PermissionWalk walk{server, db, db->GetTables(), db->GetViews(), db->GetStoredProcedures(), {}, save,
                        grantToPublic, language};
    walk.tables->Refresh();
    walk.views->Refresh();
    walk.procedures->Refresh();
    if (CommandResult result = CheckConnection(server); result != CommandResult::Ok)
        return result;
    if (!save)
        if (auto ended = LoadSavedPermissions(walk.list, file))
            return *ended;

    const bool wanted[] = {tables, views, procedures, functions};
    for (int kind = 1; kind <= 4; ++kind)
        if (wanted[kind - 1])
            if (CommandResult result = WalkPermissions(walk, kind); result != CommandResult::Ok)
                return result;
    if (save)
        return SavePermissionsFile(walk.list, file);
    // Saved objects that are gone: their statements are not replayed.
    for (TListItem* p = walk.list.GetHead(); p; p = p->m_pNext) {
        auto* item = static_cast<TScriptListItem*>(p);
        if (item->m_nKind >= 1 && item->m_nKind <= 4 && wanted[item->m_nKind - 1])
            m_protocol.AddLine(std::string(ScriptKindName(item->m_nKind)) + " " + item->m_strName +
                                   " : not found, its permissions are skipped",
                               true, false);
    }
    FinishPermissionsRestore(file, deleteFile);
    return CommandResult::Ok;
}

} // namespace dorvik
