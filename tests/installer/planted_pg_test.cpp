// Files another local user puts where a kit keeps its files, in a folder
// all may write: a symbolic link to one of this user's files, a FIFO, or a
// file of that user's own. Dorvik opens each file it reads once, without
// following a final link and without waiting on a FIFO, and judges what it
// opened: a link or a FIFO is refused at once, and a permissions file or
// its marker must also be this user's own, writable by no one else.
#include "installer/commands/commander.h"
#include "installer/commands/scriptlist.h"
#include "dmo/tools.h"

#include "tests/installer/pgtestutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>

using namespace dorvik;
using kelm::test::PgDatabase;
using kelm::test::Query;

namespace fs = std::filesystem;

namespace {

enum class Planted { Link, Fifo, OtherOwner };

const char* nameOf(Planted kind)
{
    switch (kind) {
    case Planted::Link: return "a link";
    case Planted::Fifo: return "a FIFO";
    case Planted::OtherOwner: return "another user's file";
    }
    return "";
}

// Runs a shell command as the user nobody, reading `input` (which nobody
// need not be able to read).
void AsNobody(const std::string& command, const fs::path& input = "/dev/null")
{
    std::string line =
        "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '" + command + "' < \"" + input.string() + "\"";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// Plants `path` as nobody: a link to `target`, a FIFO, or a copy of
// `target` that nobody owns.
void Plant(Planted kind, const fs::path& path, const fs::path& target)
{
    switch (kind) {
    case Planted::Link: AsNobody("ln -s \"" + target.string() + "\" \"" + path.string() + "\""); break;
    case Planted::Fifo: AsNobody("mkfifo \"" + path.string() + "\""); break;
    case Planted::OtherOwner: AsNobody("cat > \"" + path.string() + "\"", target); break;
    }
}

class PlantedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELM_REQUIRE_PG();
        if (::geteuid() != 0)
            GTEST_SKIP() << "planting files as another user needs root";
        db = std::make_unique<PgDatabase>("planted");
        reader = "reader_" + db->name();
        kelm::test::PgAdminExec("CREATE ROLE \"" + reader + "\"");
        db->exec("CREATE TABLE t (id int, v text); INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three');"
                 "GRANT SELECT ON t TO \"" + reader + "\"");
        server = kelm::test::ConnectTrustedServer();
        fs::permissions(dir.path(), fs::perms(0755));
        shared = dir / "shared";
        own = dir / "own";
        fs::create_directory(shared);
        fs::permissions(shared, fs::perms(01777));
        fs::create_directory(own);
        fs::permissions(own, fs::perms(0755));
        run.SetKitFolder(shared.string());
    }
    void TearDown() override
    {
        server.reset();
        db.reset();
        if (!reader.empty())
            kelm::test::PgAdminExec("DROP ROLE IF EXISTS \"" + reader + "\"");
    }
    // A step that must end within half a minute; a step stuck on a FIFO is
    // freed, as often as it opens it again, by a writer that closes it at
    // once.
    bool Step(const std::string& line, const fs::path& fifo = {})
    {
        auto done = std::async(std::launch::async, [&] { return commander.Execute(server.get(), line); });
        if (done.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
            ADD_FAILURE() << line << ": waits on the FIFO";
            do {
                int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            } while (done.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout);
        }
        return done.get();
    }
    std::string acl() { return Query(*db, "SELECT relacl::text FROM pg_class WHERE relname = 't'"); }

    kelm::test::TempDir dir;
    fs::path shared, own;
    std::unique_ptr<PgDatabase> db;
    std::string reader;
    std::shared_ptr<dmo::SQLServer> server;
    kelm::test::RecordingProgress progress;
    RunContext run;
    CCommander commander{run, &progress};
};

} // namespace

// This user's record of another database, and its marker, sit in a folder
// of this user's own; another user links the kit's permissions file and
// marker to them, or puts a FIFO or files of its own there. The restore
// replays nothing of them and says why; the save is written to the kit's
// file itself (never beside it) as this user's own, and the record the
// links point to stays as it was.
TEST_F(PlantedTest, APermissionsFileOrMarkerAnotherUserPlantedIsNeitherFollowedNorWaitedOn)
{
    CScriptList record;
    auto* item = new TScriptListItem;
    item->m_nKind = 1;
    item->m_strName = "\"public\".\"t\"";
    item->m_strText = "GRANT ALL ON TABLE \"public\".\"t\" TO PUBLIC;\r\n";
    record.Add(item);
    const fs::path other = own / "other.dat";
    record.Save(other.string());
    const fs::path otherMarker = own / "other.dat.unreplayed";
    const std::string recordBytes = kelm::test::readFile(other);
    const fs::path file = shared / "perms.dat", marker = shared / "perms.dat.unreplayed";
    const std::string restore = "RestorePermissions(" + db->name() + ", " + file.string() + ", 1, 1, 1, 0, 0, 1)";
    const std::string save = "SavePermissions(" + db->name() + ", " + file.string() + ", 1, 1, 1, 1)";
    const std::string granted = acl();
    const std::map<Planted, std::string> why = {{Planted::Link, "it is a symbolic link"},
                                                {Planted::Fifo, "it is not a regular file"},
                                                {Planted::OtherOwner, "it belongs to another user (uid 65534)"}};

    for (Planted kind : {Planted::Link, Planted::Fifo, Planted::OtherOwner}) {
        for (bool plantMarker : {false, true}) {
            SCOPED_TRACE(std::string(nameOf(kind)) + (plantMarker ? " as the marker" : " as the file"));
            fs::remove(file);
            fs::remove(marker);
            std::ofstream(otherMarker.string()).close();
            if (plantMarker) {
                // The kit's own saved file, with a marker another user put.
                record.Save(file.string());
                Plant(kind, marker, otherMarker);
            } else {
                Plant(kind, file, other);
                Plant(Planted::Link, marker, otherMarker);
            }
            const auto before = kelm::test::Fingerprint(*db);

            if (!plantMarker) {
                ASSERT_TRUE(Step(restore, file)) << commander.GetDetailText();
                std::string text = commander.GetProtocol().m_strText;
                EXPECT_NE(text.find("File " + file.string() + " : " + why.at(kind) +
                                    "; it is not used and no permission is restored"),
                          std::string::npos)
                    << text;
                EXPECT_EQ(acl(), granted);
                EXPECT_EQ(kelm::test::Fingerprint(*db), before);
            }

            ASSERT_TRUE(Step(save, file)) << commander.GetDetailText();
            EXPECT_EQ(commander.GetProtocol().m_strText.find(".new"), std::string::npos)
                << commander.GetProtocol().m_strText;
            EXPECT_FALSE(fs::exists(shared / "perms.dat.new"));
            for (const fs::path& path : {file, marker}) {
                struct stat st {};
                ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
                EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
                EXPECT_EQ(st.st_uid, 0u) << path;
                EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
            }
            EXPECT_EQ(kelm::test::readFile(other), recordBytes);
            EXPECT_TRUE(fs::exists(otherMarker));

            // The save's own record comes back as it was saved.
            db->exec("REVOKE ALL ON t FROM \"" + reader + "\"");
            ASSERT_TRUE(Step(restore)) << commander.GetDetailText() << commander.GetProtocol().m_strText;
            EXPECT_EQ(acl(), granted);
            EXPECT_FALSE(fs::exists(marker));
        }
    }
}

// A permissions file this user owns but others may write could hold what
// another user wrote: whichever of the group and others may write it, it
// is not used; read bits alone do not stand in the way.
TEST_F(PlantedTest, APermissionsFileAnyoneElseMayWriteIsNotUsed)
{
    const fs::path file = own / "perms.dat";
    const std::string saved = acl();
    ASSERT_TRUE(commander.Execute(server.get(), "SavePermissions(" + db->name() + ", " + file.string() +
                                                    ", 1, 0, 0, 0)"))
        << commander.GetDetailText();
    const struct {
        unsigned mode;
        bool used;
    } modes[] = {{0666, false}, {0660, false}, {0620, false}, {0602, false}, {0600, true}, {0644, true}};
    for (const auto& m : modes) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "0%o", m.mode);
        SCOPED_TRACE(octal);
        db->exec("REVOKE ALL ON t FROM \"" + reader + "\"");
        const auto before = kelm::test::Fingerprint(*db);
        ASSERT_EQ(::chmod(file.c_str(), m.mode), 0);
        ASSERT_TRUE(commander.Execute(server.get(), "RestorePermissions(" + db->name() + ", " + file.string() +
                                                        ", 1, 0, 0, 0, 0, 0)"))
            << commander.GetDetailText();
        const std::string text = commander.GetProtocol().m_strText;
        if (m.used) {
            EXPECT_EQ(acl(), saved) << text;
        } else {
            EXPECT_NE(text.find("File " + file.string() + " : others may write it; it is not used"),
                      std::string::npos)
                << text;
            EXPECT_EQ(kelm::test::Fingerprint(*db), before);
        }
    }
}

// A dump, a bulk file or a script another user planted as a link to one
// of this user's files, or as a FIFO, is refused at once and nothing of it
// runs; a kit file another user owns is read as any other.
TEST_F(PlantedTest, ADumpBulkFileOrScriptPlantedAsALinkOrFifoIsRefused)
{
    const std::string dump = (own / "good.sql").string();
    auto dumped = dmo::RunTool({dmo::FindPgTool("pg_dump"), "--file=" + dump, "--dbname=" + db->name()}, {});
    ASSERT_EQ(dumped.exitStatus, 0) << dumped.errorText;
    db->exec("INSERT INTO t VALUES (4, 'four')");
    const fs::path bulk = own / "t.bcp", script = own / "s.sql";
    std::ofstream(bulk.string()) << "5\tfive\n";
    std::ofstream(script.string()) << "DELETE FROM t;\n";
    fs::create_directory(shared / "bcp");
    fs::permissions(shared / "bcp", fs::perms(01777));

    const struct {
        const char* what;
        fs::path planted, target;
        std::string line;
        const char* rows; // the rows after another user's file was read
    } steps[] = {
        {"dump", shared / "kit.sql", dump, "LoadDump(" + db->name() + ", kit.sql)", "1,2,3"},
        {"bulk file", shared / "bcp" / "t.bcp", bulk, "LoadBcp(" + db->name() + ", bcp/*.bcp, 0)", "1,2,3,4,5"},
        {"script", shared / "s.sql", script, "Script(" + db->name() + ", s.sql)", ""},
    };
    auto rows = [&] { return Query(*db, "SELECT coalesce(string_agg(id::text, ',' ORDER BY id), '') FROM t"); };
    for (const auto& s : steps) {
        for (Planted kind : {Planted::Link, Planted::Fifo, Planted::OtherOwner}) {
            SCOPED_TRACE(std::string(s.what) + ", " + nameOf(kind));
            fs::remove(s.planted);
            Plant(kind, s.planted, s.target);
            const auto before = kelm::test::Fingerprint(*db);
            const std::string rowsBefore = rows();
            if (kind == Planted::OtherOwner) {
                EXPECT_TRUE(Step(s.line)) << commander.GetDetailText();
                EXPECT_EQ(rows(), s.rows);
                db->exec("DELETE FROM t; INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three'), (4, 'four')");
                continue;
            }
            EXPECT_FALSE(Step(s.line, s.planted));
            const std::string said = commander.GetDetailText() + commander.GetProtocol().m_strText;
            EXPECT_NE(said.find(kind == Planted::Link ? "it is a symbolic link" : "it is not a regular file"),
                      std::string::npos)
                << said;
            EXPECT_EQ(rows(), rowsBefore);
            EXPECT_EQ(kelm::test::Fingerprint(*db), before);
        }
    }
}
