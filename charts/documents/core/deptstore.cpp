/*
 * Implements DepartmentStore on its connection. The firm and department reads walk a recordset to
 * its end, hand each row to the caller's callback with NULLs replaced by defaults, and then close
 * it. The stored chart is the graph column of the firm's struct_gr_firm row. It is written through
 * a keyset recordset, which updates that row or adds one when the firm has none.
 */
#include "charts/documents/core/deptstore.h"

#include "ado/command.h"

namespace tarnwick {

namespace {

// The firm goes into the text as a number, so the query takes no parameter; WriteChart opens its
// updatable recordset on it.
std::string firmQuery(const char* table, std::int32_t firm)
{
    return std::string("SELECT * FROM ") + table + " WHERE id_firm = " + std::to_string(firm);
}

// Shared by both department reads: a NULL code or parent reads as -1 and a NULL name as an empty
// string.
void eachDepartment(ado::_RecordsetPtr rs, const std::function<void(const DepartmentRow&)>& each)
{
    for (; !rs->IsEOF(); rs->MoveNext())
        each({ado::ValueOr(rs->GetCollect("struct_code"), -1), ado::ValueOr(rs->GetCollect("struct_parent"), -1),
              ado::ValueOr(rs->GetCollect("struct_name"), std::string())});
    rs->Close();
}

} // namespace

void DepartmentStore::ReadFirms(const std::function<void(std::int32_t, const std::string&)>& each)
{
    // The dialect's name collation is appended after ORDER BY, so the firms sort by name in the
    // way each engine's collation gives.
    ado::_RecordsetPtr rs = m_connection->Execute(
        "SELECT id_firm, name FROM setup s1 WHERE EXISTS(SELECT id_firm FROM struct_gr s2 WHERE s1.id_firm = "
        "s2.id_firm AND s2.flag_deleted = 0 ) ORDER BY s1.name" +
        m_connection->GetDialect().NameCollation() + " ");
    for (; !rs->IsEOF(); rs->MoveNext())
        each(ado::ValueOr(rs->GetCollect("id_firm"), 0), ado::ValueOr(rs->GetCollect("name"), std::string()));
    rs->Close();
}

void DepartmentStore::ReadTopDepartments(std::int32_t firm, const std::function<void(const DepartmentRow&)>& each)
{
    eachDepartment(ado::OpenReader(m_connection,
                                   "SELECT * FROM struct_gr WHERE id_firm = ? AND struct_lev = 0 AND flag_deleted = 0 "
                                   "ORDER BY sort",
                                   {firm}),
                   each);
}

void DepartmentStore::ReadDepartments(std::int32_t firm, const std::function<void(const DepartmentRow&)>& each)
{
    eachDepartment(ado::OpenReader(m_connection,
                                   "SELECT * FROM struct_gr WHERE id_firm = ? AND flag_deleted = 0 ORDER BY sort", {firm}),
                   each);
}

std::optional<std::vector<std::uint8_t>> DepartmentStore::ReadChart(std::int32_t firm)
{
    ado::_RecordsetPtr rs = ado::OpenReader(m_connection, "SELECT * FROM struct_gr_firm WHERE id_firm = ?", {firm});
    if (rs->IsEOF())
        return std::nullopt;
    const ado::_variant_t graph = rs->GetCollect("graph");
    rs->Close();
    // Only an array of bytes counts as a chart. NULL or any other type reads as none, while an
    // empty array still gives an empty vector.
    if (graph.vt != (ado::VT_ARRAY | ado::VT_UI1))
        return std::nullopt;
    return graph.ToBytes();
}

void DepartmentStore::WriteChart(std::int32_t firm, const std::vector<std::uint8_t>& bytes)
{
    ado::_RecordsetPtr rs;
    rs.CreateInstance("ADODB.Recordset");
    rs->Open(ado::_variant_t(firmQuery("struct_gr_firm", firm)), m_connection, ado::adOpenKeyset,
             ado::adLockOptimistic, ado::adCmdText);
    // When the firm has no row yet, one is added, so the same write both creates and replaces the
    // chart.
    if (rs->IsEOF())
        rs->AddNew();
    rs->PutCollect("graph", ado::_variant_t::FromBytes(bytes.data(), bytes.size()));
    // id_firm is written on an update too, where it is the value the row already has.
    rs->PutCollect("id_firm", ado::_variant_t(static_cast<int>(firm)));
    rs->Update();
    rs->Close();
}

} // namespace tarnwick
