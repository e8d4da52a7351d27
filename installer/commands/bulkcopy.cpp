#include "installer/commands/bulkcopy.h"

#include "installer/commands/commander.h"
#include "installer/common/utils.h"
#include "installer/packed/crc32.h"
#include "dmo/dmo.h"
#include "winapi/files.h"
#include "winapi/folders.h"

#include <cstdlib>
#include <filesystem>

namespace dorvik {

namespace {

// Shows progress line 2 for the length of a command.
class ThirdLine {
public:
    explicit ThirdLine(IProgress* progress) : m_progress(progress)
    {
        if (m_progress)
            m_progress->ShowThirdLine(true);
    }
    // The line is hidden in the destructor, so it also goes away when a command leaves by an
    // exception.
    ~ThirdLine()
    {
        if (m_progress)
            m_progress->ShowThirdLine(false);
    }
    // A copy would hide the line a second time when it is destroyed.
    ThirdLine(const ThirdLine&) = delete;
    ThirdLine& operator=(const ThirdLine&) = delete;

private:
    IProgress* m_progress;
};

std::shared_ptr<dmo::Database> database(CCommander& commander, dmo::SQLServer* server, const std::string& name)
{
    // A null server fails here, before OpenDatabase would use it.
    if (!server)
        throw CommandFailure(CommandResult::DeadConnection);
    return commander.OpenDatabase(server, name);
}

// An unlisted code falls back to its own number, so type 7 is shown as "7".
std::string typeName(const RunContext& run, int type)
{
    int id = 0;
    switch (type) {
    case 1: id = res::IDS_OBJECT_DIALOG; break;
    case 2: id = res::IDS_OBJECT_LIST; break;
    case 3: id = res::IDS_OBJECT_MDI; break;
    case 4: id = res::IDS_OBJECT_PROCEDURE; break;
    case 5: id = res::IDS_OBJECT_MENU; break;
    case 11: id = res::IDS_OBJECT_MODULE; break;
    case 12: id = res::IDS_Z_PROCEDURE; break;
    default: return std::to_string(type);
    }
    return run.Text(id);
}

// Every recorded object with its current data: forms, lists, windows,
// procedures, menus and Z-procedures from xobjects, modules from xmodules.
// The dates are cast to one type so that equal values give equal texts.
const char* const kMainQuery =
    "SELECT v.objecttype, v.objectname, v.crc, v.dateedit::timestamp AS dateafter, "
    "o.editdate::timestamp AS datebefore, o.objectdata, octet_length(o.objectdata) AS datalength "
    "FROM xvercrc v LEFT JOIN xobjects o ON o.objectname = v.objectname AND o.id_objecttype = v.objecttype "
    "WHERE v.objecttype IN (1, 2, 3, 4, 5, 12) "
    "UNION ALL "
    "SELECT v.objecttype, v.objectname, v.crc, v.dateedit::timestamp, m.editdate::timestamp, m.objectdata, "
    "octet_length(m.objectdata) "
    "FROM xvercrc v LEFT JOIN xmodules m ON m.modulecode::text = v.objectname "
    "WHERE v.objecttype = 11";

} // namespace

void LoadFromBcp(CCommander& commander, dmo::SQLServer* server, const std::string& databaseName,
                 const std::string& mask, bool truncateFirst)
{
    std::filesystem::path full = commander.Context().ResolvePath(winapi::FromKitPath(mask));
    std::string folder = full.parent_path().string();
    auto found = winapi::FindFiles(folder, full.filename().string(), winapi::FindMode::Pattern);
    std::vector<std::string> files;
    if (found)
        for (const auto& entry : *found)
            if (!entry.isDirectory)
                files.push_back(entry.name);
    // With no matching files, the command ends before opening the database or touching the
    // progress dialog.
    if (files.empty())
        return;

    IProgress* progress = commander.GetProgress();
    // Declared outside the try so the handlers can name the file being loaded. It is still empty
    // if opening the database fails.
    std::string current;
    try {
        auto db = database(commander, server, databaseName);
        // Created after the database opens and inside the try, so the line is hidden before any
        // handler below runs.
        ThirdLine line(progress);
        if (progress) {
            // One step per file: three files give a range of 3 and three StepIt calls.
            progress->SetRange(2, static_cast<int>(files.size()));
            progress->SetPos(2, 0);
        }
        for (const auto& name : files) {
            // Checked before every file, including the first, so a cancel between files stops the
            // loop with its own result.
            if (CommandResult result = commander.CheckConnection(server); result != CommandResult::Ok)
                throw CommandFailure(result);
            // The table is the file name without its last extension: "xobjects.bcp" gives
            // "xobjects", and "a.b.bcp" gives "a.b".
            std::string table = std::filesystem::path(name).stem().string();
            current = folder + "/" + name;
            if (progress)
                progress->SetLineText(2, current);
            // The table's lines stand before its load's failure, so that a
            // load that fails is the last one the protocol names; a truncate
            // is named only once it stays.
            auto loading = [&] { commander.Protocol().AddLine("BULK INSERT " + table, true, false); };
            try {
                db->BulkLoad(table, current, truncateFirst);
            } catch (...) {
                // The protocol names the table before the exception goes on to the outer handlers.
                loading();
                throw;
            }
            // A truncate is logged only after a load that succeeded, and it comes before that
            // table's load line.
            if (truncateFirst)
                commander.Protocol().AddLine("TRUNCATE " + table + " : SUCCESS", true, false);
            loading();
            if (progress)
                progress->StepIt(2);
        }
    } catch (const CommandFailure&) {
        throw;
    } catch (const dmo::Error& e) {
        if (e.hresult == dmo::kErrCancelled)
            throw CommandFailure(CommandResult::TerminatedByUser);
        throw CExceptLoadFromBCP(e.description, current);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw CExceptLoadFromBCP(e.what(), current);
    }
}

void ListChangedObjects(CCommander& commander, dmo::SQLServer* server, const std::string& databaseName,
                        const std::string& patchTable)
{
    IProgress* progress = commander.GetProgress();
    // There is no try here: every error propagates to the caller, and the progress line is still
    // hidden on the way out.
    ThirdLine line(progress);
    if (progress)
        progress->SetLineText(2, commander.Context().Text(res::IDS_PROCESSING_QUERY));
    auto db = database(commander, server, databaseName);
    auto& protocol = commander.Protocol();

    // The truncate is written to the protocol before it runs; the insert that follows is not
    // logged.
    const std::string truncate = "TRUNCATE TABLE xchangedobjects";
    protocol.AddLine(truncate, true, false);
    db->ExecuteImmediate(truncate);
    // The patch table is resolved to its qualified name before being spliced into the SQL text.
    std::string patch = db->ResolveTable(patchTable).QualifiedName();
    // DISTINCT gives one row per object even if the patch table lists it several times. Type 6 is
    // never marked as patch-changed.
    db->ExecuteImmediate("INSERT INTO xchangedobjects (objecttype, objectname, userchanged, patchchanged) "
                         "SELECT DISTINCT v.objecttype, v.objectname, 0, 1 FROM xvercrc v, " + patch + " vt "
                         "WHERE v.objecttype = vt.objecttype AND v.objectname = vt.objectname "
                         "AND v.crc <> vt.crc AND v.objecttype <> 6");

    protocol.AddLine(std::string("SZ_SQL_MAIN : ") + kMainQuery, true, false);
    auto rows = db->ExecuteWithResults(kMainQuery);
    int count = rows->Rows();
    if (progress) {
        progress->SetRange(2, count);
        progress->SetPos(2, 0);
    }
    // Rows and columns are counted from 1. The columns are: 1 type, 2 name, 3 crc, 4 recorded
    // date, 5 stored date, 6 data, 7 data length.
    for (int r = 1; r <= count; ++r) {
        int type = rows->GetColumnLong(r, 1);
        std::string name = rows->GetColumnString(r, 2);
        // The recorded checksum as a 32-bit pattern, whether the column is
        // a signed integer or a wider one holding the unsigned value.
        auto recorded = static_cast<std::uint32_t>(std::strtoll(rows->GetColumnString(r, 3).c_str(), nullptr, 10));
        std::vector<std::uint8_t> data = rows->GetColumnBinary(r, 6);
        long length = rows->GetColumnLong(r, 7);
        if (progress)
            progress->SetLineText(2, typeName(commander.Context(), type) + ": " + name);
        bool changed;
        // The checksum is used only when the fetched bytes match the reported length. Empty data
        // counts as checksum 0, so a recorded crc of 0 then means unchanged. Otherwise the two
        // dates are compared as text.
        if (length == static_cast<long>(data.size()))
            changed = (data.empty() ? 0u : Crc32(data.data(), data.size(), 8376)) != recorded;
        else
            changed = rows->GetColumnString(r, 4) != rows->GetColumnString(r, 5);
        if (changed) {
            const std::vector<std::optional<std::string>> key{std::to_string(type), name};
            const std::string where = " WHERE objecttype = $1 AND objectname = $2";
            // An object that already has a patch row gets userchanged = 1 on it, so an object
            // changed by both ends up with both flags set.
            if (db->ExecuteWithParams("SELECT * FROM xchangedobjects" + where, key)->Rows() == 0)
                db->ExecuteWithParams("INSERT INTO xchangedobjects (objecttype, objectname, userchanged, patchchanged) "
                                      "VALUES ($1, $2, 1, 0)",
                                      key);
            else
                db->ExecuteWithParams("UPDATE xchangedobjects SET userchanged = 1" + where, key);
        }
        if (progress)
            progress->StepIt(2);
    }
}

} // namespace dorvik
