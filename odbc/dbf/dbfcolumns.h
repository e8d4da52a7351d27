// Which DBF field a result column of each SQL type becomes, and what C type
// its values are read as on the way: the one table the field descriptors
// and both roads of the export follow.
#pragma once

#include "odbc/dbf/dbffile.h"

#include <sqltypes.h>

#include <cstdint>

struct DBFColumnType {
    // How the field's length follows from the column's description.
    enum class Length {
        Fixed,      // `fixed` bytes
        Characters, // the precision in characters, as UTF-8 bytes
        Digits,     // the precision and scale of an exact number
        FloatDigits // the same, with decimals of its own where none are given
    };

    short sqlType;
    char type;         // 'C', 'N' or 'D'
    SQLSMALLINT cType; // SQL_C_CHAR, SQL_C_SSHORT, SQL_C_SLONG, SQL_C_SBIGINT,
                       // SQL_C_DOUBLE, SQL_C_TIMESTAMP or SQL_C_TIME
    Length length;
    std::uint8_t fixed;
};

// The row of this SQL type; null for a type that has no DBF field (long
// text, binary).
const DBFColumnType* FindDBFColumnType(short sqlType);

// The descriptor for a result column of this SQL type, precision and scale,
// named after the column (cut to 9 characters), at this record offset.
// Gives false for a type that has no DBF field.
bool DBFFieldFromColumn(const char* name, short sqlType, std::uint64_t precision, short scale,
                        std::uint32_t offset, CFieldDBF& field);
