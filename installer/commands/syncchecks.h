// What can refuse a structure sync, found before the run changes anything:
// a type the target lacks, an object that would stop a rebuild, a value a
// rebuilt table would store otherwise, a generated column that would
// compute other values than it holds, a counter that cannot pass the rows.
#pragma once

#include "installer/commands/syncdb.h"

#include <memory>
#include <string>
#include <vector>

namespace dorvik {

struct SyncPlan {
    struct Pair {
        std::shared_ptr<dmo::Table> target, reference;
    };
    std::vector<Pair> rebuilt, unchanged;
    // Reference tables the target lacks.
    std::vector<std::shared_ptr<dmo::Table>> created;
    const OwnedSequences* referenceSequences = nullptr;
};

// Throws dmo::Error naming the table, the column and the value or object,
// with `step` set to the protocol's line; reads and changes nothing of the
// target's (its one session setting aside). The caller holds the target's
// tables locked, so what is checked is what a rebuild then copies.
void CheckSyncBeforeChanges(dmo::Database& target, dmo::Database& reference, const SyncPlan& plan,
                            std::string& step);

// A table as messages name it: its name, after its schema unless that is
// public.
std::string ShownName(dmo::Table& table);

// The text wrapped in dollar quotes whose tag does not occur in it.
std::string DollarQuoted(const std::string& body, const std::string& base);

// Moves the counter of `table`'s column `column` (the sequence named
// `sequence`, or when that is empty the column's identity or owned one)
// past the column's values and `oldCounter` (a last value, or empty); a
// counter already past them is left alone.
void AdvanceCounter(dmo::Database& db, const std::string& table, const std::string& column,
                    const std::string& sequence, const std::string& oldCounter);
// The last value the counter of `table`'s column has given, or empty.
std::string ReadCounter(dmo::Database& db, const std::string& table, const std::string& column);

} // namespace dorvik
