// Replacing a database's content from a dump made by pg_dump: custom, tar
// and directory archives through pg_restore, plain SQL through psql.
#pragma once

#include "dmo/dmo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dmo {

class Restore {
public:
    static std::shared_ptr<Restore> Create() { return std::make_shared<Restore>(); }

    // The dump: a file, or the folder of a directory archive.
    std::string Files;
    // The database whose content the dump replaces; it must exist.
    std::string Database;
    bool ReplaceDatabase = false;
    // Asked while the dump is checked and while the restoring tool runs;
    // true stops the restore.
    std::function<bool()> Cancelled;

    // Checks the dump (an archive is listed by pg_restore) and gives two
    // rows of LogicalName, PhysicalName, Type, FileGroupName: the data
    // (<db>_Data) and the log (<db>_Log), <db> from the archive's header or
    // the file's stem. Missing file: not-found-file error; a damaged
    // archive: tool error.
    std::shared_ptr<QueryResults> ReadFileList(SQLServer& server);

    // Opens the dump once, checks that it is whole (CheckWhole), drops
    // what earlier restores of this database left behind (scratch
    // databases nobody uses), then restores into a new database made with
    // the old one's owner, encoding, locale, tablespace, connection limit,
    // grants and settings; only when that succeeded does the new database
    // take the old one's name, in one step, and the old one is dropped. On
    // any failure the old database stays as it was and the new one is
    // dropped. The restoring tool reads the bytes that were checked, from
    // the descriptor, never the dump's name again (a directory archive
    // excepted): pg_restore an archive as its stdin, psql a plain dump
    // through a socket, in its restricted mode under a key drawn for the
    // run and unable to start any process; a dump changed meanwhile fails.
    // A plain dump is refused when psql has no restricted mode. Returns
    // false when Cancelled stopped it (the old database stays too).
    [[nodiscard]] bool SQLRestore(SQLServer& server);

    enum class Format { Custom, Tar, Directory, Plain };

    // Throws Error (file category) for a dump that is cut short or would
    // leave the database being restored: a plain dump must end with
    // pg_dump's closing comment outside any COPY data, must not create,
    // drop or connect to a database (pg_dump --create), and may hold no
    // psql command (pg_dump's own \restrict and \unrestrict only where
    // pg_dump writes them), wherever psql would run one, psql started with
    // standard_conforming_strings on (the error names the line); its COPY
    // data may hold only the backslash escapes pg_dump writes; every
    // member of a tar archive must be there, up to the end-of-archive
    // marker; every compressed file of a directory archive must be whole,
    // and every table data file must end as pg_dump ends it. A custom
    // archive is left to pg_restore, which fails on any cut. False when
    // `cancelled` answered true. The check is an early, clear refusal: a
    // plain dump is run by psql in its restricted mode, which refuses
    // every command in it whatever this check made of it.
    static bool CheckWhole(const std::string& path, Format format, const std::function<bool()>& cancelled = {});

    // Byte ranges [first, second) of a dump.
    using Omitted = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // The same check of a dump file open as `fd` (a directory archive is
    // read by `path`, which also names the dump in errors). For a plain
    // dump, `omitted` (when given) gets what psql is not given of it: a
    // byte-order mark, and pg_dump's \restrict and \unrestrict lines where
    // pg_dump writes them, whose place the restore's own take.
    static bool CheckWhole(int fd, const std::string& path, Format format, const std::function<bool()>& cancelled,
                           Omitted* omitted);

    // Whether the psql a restore runs has the restricted mode that keeps
    // it from running any psql command of a dump (\restrict; psql 13.22,
    // 14.19, 15.14, 16.10, 17.6 and later). `version` gets what psql says
    // of its version.
    static bool PsqlRestricts(std::string* version = nullptr);

    // Drops the databases that restores of any database left when their
    // process died (no process of that id runs here) and no session uses;
    // returns their names. A run that takes another path than a restore
    // would otherwise leave them for good.
    static std::vector<std::string> DropAbandoned(SQLServer& server);
};

} // namespace dmo
