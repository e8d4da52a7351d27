// Every read and write of the department tables: the firms and their
// departments the department tree lists and a chart is rebuilt from
// (struct_gr), and the drawn chart a firm keeps (struct_gr_firm).
#pragma once

#include "ado/ado.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

// A department as struct_gr lists it (codes NULL as -1, name NULL as "").
struct DepartmentRow {
    std::int32_t code = -1;
    std::int32_t parent = -1;
    std::string name;
};

class DepartmentStore {
public:
    explicit DepartmentStore(ado::_ConnectionPtr connection) : m_connection(std::move(connection)) {}

    // The firms that have a department not marked deleted, by name as a
    // reader orders them: (id_firm NULL as 0, name NULL as "").
    void ReadFirms(const std::function<void(std::int32_t, const std::string&)>& each);
    // A firm's departments of the top level, not marked deleted, in their order.
    void ReadTopDepartments(std::int32_t firm, const std::function<void(const DepartmentRow&)>& each);
    // All a firm's departments not marked deleted, in their order.
    void ReadDepartments(std::int32_t firm, const std::function<void(const DepartmentRow&)>& each);

    // The firm's stored chart: none without a row or without an array of
    // bytes in it (an empty array is a chart, one that cannot be read).
    std::optional<std::vector<std::uint8_t>> ReadChart(std::int32_t firm);
    // The firm's row, updated or added.
    void WriteChart(std::int32_t firm, const std::vector<std::uint8_t>& bytes);

private:
    ado::_ConnectionPtr m_connection;
};

} // namespace tarnwick
