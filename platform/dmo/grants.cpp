// The permission statements of tables, views and routines, written so that
// replaying them on re-created objects gives the same access lists.
#include "dmo/catalog.h"
#include "dmo/quote.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

namespace dmo::detail {

namespace {

// SQL Server's order of the privileges, then PostgreSQL's own.
const char* const kPrivileges[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "TRUNCATE", "REFERENCES", "TRIGGER"};
// Must equal the number of names in kPrivileges, because the loops below index that array and size
// the flag arrays by this count.
constexpr int kPrivilegeCount = 7;

// A linear search giving the privilege's position in kPrivileges; any other name gives -1, and
// callers drop those rows.
int privilegeIndex(const std::string& name)
{
    for (int i = 0; i < kPrivilegeCount; ++i)
        if (name == kPrivileges[i])
            return i;
    return -1;
}

// The owner's grants first, then each other grantor's; within them PUBLIC
// first, then role names byte by byte (COLLATE "C").
struct Grantee {
    // True when the ACL entry's grantee oid is 0, which aclexplode uses for PUBLIC.
    bool isPublic;
    std::string role;
    bool grantable;
    std::string grantor; // "" when the owner granted it
    // Compares grantor first, so the owner's "" sorts first; isPublic is compared with its sides
    // swapped so that true sorts before false, putting PUBLIC ahead of named roles. As a map key
    // it merges each role's privileges per grantor and grant option.
    bool operator<(const Grantee& o) const
    {
        return std::tie(grantor, o.isPublic, role, grantable) < std::tie(o.grantor, isPublic, o.role, o.grantable);
    }
};

// The queries return a NULL grantor when the owner made the grant, so value_or gives the "" that
// marks owner grants; a NULL role name becomes "" too.
Grantee grantee(const Param& oid, const Param& role, const Param& grantable, const Param& grantor)
{
    return {oid && *oid == "0", role.value_or(""), grantable && *grantable == "t", grantor.value_or("")};
}

std::string granteeText(const Grantee& g) { return g.isPublic ? "PUBLIC" : QuoteIdent(g.role); }
// The grant option, and the grantor when it is not the owner.
std::string grantOption(const Grantee& g)
{
    // For example, a grantable entry with grantor bob gives " WITH GRANT OPTION GRANTED BY " and
    // bob quoted by QuoteIdent.
    return (g.grantable ? " WITH GRANT OPTION" : "") + (g.grantor.empty() ? "" : " GRANTED BY " + QuoteIdent(g.grantor));
}

// A grant another role made can be made again only once that role holds
// the grant option: the owner's grants first, then each grant whose
// grantor has received the option by the grants before it; any left
// (an option held through a role's membership) at the end.
std::string orderedByGrantor(std::vector<std::pair<Grantee, std::string>> statements)
{
    std::string text;
    std::vector<std::string> able;
    auto canGrant = [&](const Grantee& g) {
        return g.grantor.empty() || std::find(able.begin(), able.end(), g.grantor) != able.end();
    };
    // Passes repeat until one emits nothing. For (bob grants carol) followed by (owner grants bob
    // with option), pass one skips the first, emits the second and adds bob to able; pass two
    // emits carol's grant.
    for (bool progress = true; progress && !statements.empty();) {
        progress = false;
        for (auto it = statements.begin(); it != statements.end();) {
            if (!canGrant(it->first)) {
                ++it;
                continue;
            }
            // PUBLIC cannot be a grantor, so only a named role's grant option lets its later
            // grants through.
            if (it->first.grantable && !it->first.isPublic)
                able.push_back(it->first.role);
            text += it->second;
            it = statements.erase(it);
            progress = true;
        }
    }
    // Leftovers keep their input order.
    for (const auto& [g, statement] : statements)
        text += statement;
    return text;
}

// For {1, 2} gives "{1,2}"; an empty list gives "{}", which matches no oid in ANY.
std::string oidArray(const std::vector<std::uint32_t>& oids)
{
    std::string text = "{";
    for (std::size_t i = 0; i < oids.size(); ++i)
        text += (i ? "," : "") + std::to_string(oids[i]);
    return text + "}";
}

struct Routine {
    std::uint32_t oid;
    std::string signature; // "schema"."name"(args)
    bool procedure;
    // True when proacl is NULL, meaning the routine still has the default privileges.
    bool defaultAcl;
    bool publicExecute;
};

std::vector<Routine> routines(PGconn* conn, const std::vector<std::uint32_t>& oids)
{
    // Orders by identity arguments byte by byte, then by oid, so overloads come out in a stable
    // order. Every column is dereferenced, so none may be NULL.
    auto set = ReadCatalog(conn, {"SELECT p.oid, n.nspname, p.proname, pg_get_function_identity_arguments(p.oid), "
                                  "p.prokind = 'p', p.proacl IS NULL, EXISTS (SELECT 1 FROM aclexplode(p.proacl) x "
                                  "WHERE x.grantee = 0 AND x.privilege_type = 'EXECUTE') "
                                  "FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                                  "WHERE p.oid = ANY ('" + oidArray(oids) + "'::oid[]) "
                                  "ORDER BY pg_get_function_identity_arguments(p.oid) COLLATE \"C\", p.oid"})[0];
    std::vector<Routine> list;
    for (const auto& r : set.rows)
        list.push_back({static_cast<std::uint32_t>(std::stoul(*r[0])), QuoteQualified(*r[1], *r[2]) + "(" + *r[3] + ")",
                        *r[4] == "t", *r[5] == "t", *r[6] == "t"});
    return list;
}

} // namespace

std::map<std::uint32_t, RelationGrants> ScriptRelationGrants(PGconn* conn, const std::vector<std::uint32_t>& oids)
{
    std::string ids = "ANY ('" + oidArray(oids) + "'::oid[])";
    // The three result sets are the relations themselves, their table ACL entries, and their
    // column ACL entries in attnum order; the owner's own entries are excluded from both ACL
    // queries.
    auto sets = ReadCatalog(
        conn, {"SELECT c.oid, n.nspname, c.relname, EXISTS (SELECT 1 FROM pg_depend d "
               "WHERE d.classid = 'pg_class'::regclass AND d.objid = c.oid AND d.deptype = 'e') "
               "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = " + ids,
               "SELECT c.oid, x.grantee, r.rolname, x.privilege_type, x.is_grantable, "
               "CASE WHEN x.grantor <> c.relowner THEN g.rolname END "
               "FROM pg_class c CROSS JOIN LATERAL aclexplode(c.relacl) x "
               "LEFT JOIN pg_roles r ON r.oid = x.grantee LEFT JOIN pg_roles g ON g.oid = x.grantor "
               "WHERE c.oid = " + ids + " AND x.grantee <> c.relowner",
               "SELECT a.attrelid, a.attname, x.grantee, r.rolname, x.privilege_type, x.is_grantable, "
               "CASE WHEN x.grantor <> c.relowner THEN g.rolname END "
               "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
               "CROSS JOIN LATERAL aclexplode(a.attacl) x LEFT JOIN pg_roles r ON r.oid = x.grantee "
               "LEFT JOIN pg_roles g ON g.oid = x.grantor "
               "WHERE a.attrelid = " + ids + " AND a.attnum > 0 AND NOT a.attisdropped "
               "AND x.grantee <> c.relowner ORDER BY a.attrelid, a.attnum"},
        true);
    auto oidOf = [](const Param& text) { return static_cast<std::uint32_t>(std::stoul(*text)); };
    std::map<std::uint32_t, std::map<Grantee, std::array<bool, kPrivilegeCount>>> tables;
    for (const auto& r : sets[1].rows) {
        int p = privilegeIndex(*r[3]);
        // Keeps PUBLIC entries, and only those other entries whose grantee has a row in pg_roles.
        if (p >= 0 && (*r[1] == "0" || r[2]))
            tables[oidOf(r[0])][grantee(r[1], r[2], r[4], r[5])][static_cast<std::size_t>(p)] = true;
    }
    std::map<std::uint32_t, std::map<std::pair<Grantee, int>, std::vector<std::string>>> columns;
    for (const auto& r : sets[2].rows) {
        int p = privilegeIndex(*r[4]);
        if (p >= 0 && (*r[2] == "0" || r[3]))
            columns[oidOf(r[0])][{grantee(r[2], r[3], r[5], r[6]), p}].push_back(QuoteIdent(*r[1]));
    }

    std::map<std::uint32_t, RelationGrants> scripts;
    // Only relations returned by the first query get an entry; operator[] on tables and columns
    // yields an empty map for relations with no grants.
    for (const auto& row : sets[0].rows) {
        std::uint32_t oid = oidOf(row[0]);
        RelationGrants& out = scripts[oid];
        out.qualifiedName = QuoteQualified(*row[1], *row[2]);
        out.extension = *row[3] == "t";
        // Table grants come before column grants, each in Grantee order, before orderedByGrantor
        // regroups them by grantor.
        std::vector<std::pair<Grantee, std::string>> statements;
        for (const auto& [g, privs] : tables[oid]) {
            std::string list;
            for (int p = 0; p < kPrivilegeCount; ++p)
                if (privs[static_cast<std::size_t>(p)])
                    list += (list.empty() ? "" : ", ") + std::string(kPrivileges[p]);
            statements.emplace_back(g, "GRANT " + list + " ON TABLE " + out.qualifiedName + " TO " + granteeText(g) +
                                           grantOption(g) + ";\r\n");
        }
        for (const auto& [key, names] : columns[oid]) {
            std::string list;
            for (const auto& n : names)
                list += (list.empty() ? "" : ", ") + n;
            statements.emplace_back(key.first, "GRANT " + std::string(kPrivileges[key.second]) + " (" + list +
                                                   ") ON TABLE " + out.qualifiedName + " TO " +
                                                   granteeText(key.first) + grantOption(key.first) + ";\r\n");
        }
        out.script = orderedByGrantor(std::move(statements));
    }
    return scripts;
}

std::string ScriptRelationGrants(PGconn* conn, std::uint32_t oid)
{
    auto scripts = ScriptRelationGrants(conn, std::vector<std::uint32_t>{oid});
    auto it = scripts.find(oid);
    // Raised when the oid names no pg_class row.
    if (it == scripts.end())
        throw Error(kErrNotFound, "object '" + std::to_string(oid) + "' not found");
    return it->second.script;
}

std::string ScriptRoutineGrants(PGconn* conn, const std::vector<std::uint32_t>& oids)
{
    std::string text;
    for (const auto& routine : routines(conn, oids)) {
        // A routine with default privileges needs no statements.
        if (routine.defaultAcl)
            continue;
        std::string kind = routine.procedure ? "PROCEDURE " : "FUNCTION ";
        // A re-created routine gives PUBLIC EXECUTE by default, so that grant is revoked when the
        // source routine lacks it.
        if (!routine.publicExecute)
            text += "REVOKE ALL ON " + kind + routine.signature + " FROM PUBLIC;\r\n";
        // One query per routine. The inner join to pg_roles drops PUBLIC's entries, whose EXECUTE
        // is carried by the REVOKE above.
        auto set = ExecParams(conn,
                             "SELECT x.grantee, r.rolname, x.is_grantable, CASE WHEN x.grantor <> p.proowner "
                             "THEN g.rolname END FROM pg_proc p "
                             "CROSS JOIN LATERAL aclexplode(p.proacl) x JOIN pg_roles r ON r.oid = x.grantee "
                             "LEFT JOIN pg_roles g ON g.oid = x.grantor "
                             "WHERE p.oid = $1 AND x.grantee <> p.proowner AND x.privilege_type = 'EXECUTE'",
                             {std::to_string(routine.oid)});
        // The map removes duplicate entries and sorts grantees the same way the table grants are
        // sorted.
        std::map<Grantee, bool> grantees;
        for (const auto& r : set.rows)
            grantees[grantee(r[0], r[1], r[2], r[3])] = true;
        std::vector<std::pair<Grantee, std::string>> statements;
        for (const auto& [g, _] : grantees)
            statements.emplace_back(g, "GRANT EXECUTE ON " + kind + routine.signature + " TO " + granteeText(g) +
                                           grantOption(g) + ";\r\n");
        text += orderedByGrantor(std::move(statements));
    }
    return text;
}

std::string RelationGrantAllToPublic(const std::string& qualifiedName)
{
    // Returns a single statement with no terminator, unlike the scripts above, and leaves out
    // TRUNCATE and TRIGGER.
    return "GRANT SELECT, INSERT, UPDATE, DELETE, REFERENCES ON TABLE " + qualifiedName + " TO PUBLIC";
}

std::string RoutineGrantAllToPublic(PGconn* conn, const std::vector<std::uint32_t>& oids)
{
    std::string text;
    // Emits one GRANT per routine whatever its current ACL holds.
    for (const auto& routine : routines(conn, oids))
        text += "GRANT EXECUTE ON " + std::string(routine.procedure ? "PROCEDURE " : "FUNCTION ") + routine.signature +
                " TO PUBLIC;\r\n";
    return text;
}

} // namespace dmo::detail
