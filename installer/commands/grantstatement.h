// The statements a permissions file holds for one object, read as data:
// each must be one GRANT or REVOKE of object privileges on that object,
// or the object's record is not replayed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorvik {

struct GrantStatement {
    bool revoke = false;
    // The privileges as the server reads them ("SELECT", "ALL"), each with
    // the columns it is limited to (empty: the whole object).
    struct Privilege {
        std::string name;
        std::vector<std::string> columns;
    };
    std::vector<Privilege> privileges;
    // The grantees by name; PUBLIC as "" .
    std::vector<std::string> grantees;
    // GRANTED BY, when the statement names the grantor.
    std::optional<std::string> grantor;
    // The statement as written, without its ';'; and the same without its
    // GRANTED BY clause.
    std::string text;
    std::string textWithoutGrantor;
};

// The statements of one record's text, filed under `schema`.`name` (names
// as the server reads them) of kind 1 table, 2 view, 3 procedure or 4
// function. Either every statement is one GRANT or REVOKE of that kind's
// privileges on that object (a routine with any arguments) and the list
// comes back, or the first one that is not is named in `refused` with the
// reason, and the list is empty.
std::vector<GrantStatement> ParseSavedGrants(const std::string& text, std::int32_t kind, const std::string& schema,
                                             const std::string& name, std::string& refused);

} // namespace dorvik
