// The statements a permissions file holds for one object, read as data
// into their fields: each must be one GRANT or REVOKE of object privileges
// on that object, or the object's record is not replayed. What runs on the
// server is written again from the fields (WriteGrant), every name quoted,
// never the file's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorvik {

struct GrantStatement {
    enum class Target { Table, Function, Procedure, Routine };

    bool revoke = false;
    bool grantOptionFor = false; // REVOKE GRANT OPTION FOR
    // The privileges as keywords in upper case ("SELECT", "ALL"), each with
    // the columns it is limited to (empty: the whole object).
    struct Privilege {
        std::string name;
        std::vector<std::string> columns;
    };
    std::vector<Privilege> privileges;
    Target target = Target::Table;
    // The object, its names as the server reads them.
    std::string schema, name;
    // A routine's argument list, written again token by token: words as
    // the server folds them, quoted names quoted anew.
    std::string arguments;
    // The grantees by name; PUBLIC as "".
    std::vector<std::string> grantees;
    bool withGrantOption = false;
    // GRANTED BY, when the statement names the grantor.
    std::optional<std::string> grantor;
    bool cascade = false;
};

// The statements of one record's text, filed under `schema`.`name` (names
// as the server reads them) of kind 1 table, 2 view, 3 procedure or 4
// function. Either every statement is one GRANT or REVOKE of that kind's
// privileges on that object (a routine with any arguments), with nothing
// else in the text (no comment, literal or control character outside a
// quoted name), and the list comes back; or the first statement that is
// not is named in `refused` with the reason, and the list is empty.
std::vector<GrantStatement> ParseSavedGrants(const std::string& text, std::int32_t kind, const std::string& schema,
                                             const std::string& name, std::string& refused);

// The statement of these fields, without its ';', with or without its
// GRANTED BY clause.
std::string WriteGrant(const GrantStatement& statement, bool withGrantor = true);

} // namespace dorvik
