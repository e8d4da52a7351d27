/*
 * Checks the winapi file layer on POSIX: wildcard listings, the Windows error numbers each failing
 * call leaves for GetLastError, attributes kept or mapped by copy, guarded tree deletion, drive
 * lookup, whole-file replace under racing writers and failures, and a checked open for reading.
 * Each test builds its own files in a kelm::test::TempDir, calls the layer, then compares the
 * results and the last error. Where an error is checked, it is read straight after its call, since
 * the next call sets it anew.
 */
#include "winapi/errors.h"
#include "winapi/files.h"

#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace winapi;
namespace fs = std::filesystem;

namespace {

// Gives the entry names in the order found. A nullopt result and an empty list both give an empty
// vector, so callers check failure apart.
std::vector<std::string> names(const std::optional<std::vector<FindData>>& found)
{
    std::vector<std::string> out;
    if (found)
        for (const auto& f : *found)
            out.push_back(f.name);
    return out;
}

} // namespace

TEST(Files, FindFilesPatternsAndOrder)
{
    kelm::test::TempDir dir;
    for (const char* name : {"a.sql", "B.SQL", "c.txt", "a[1].sql", "star*name", ".hidden", "ab.sqlx"})
        dir.write(name, name);
    fs::create_directory(dir / "sub");
    fs::create_directory_symlink(dir / "sub", dir / "link");
    using V = std::vector<std::string>;
    // The expected order matches comparing names upper-cased: 'B' sorts before '[', so "ab.sqlx"
    // comes before "a[1].sql", and ".hidden" comes first.
    const V all = {".hidden", "a.sql", "ab.sqlx", "a[1].sql", "B.SQL", "c.txt", "link", "star*name", "sub"};
    struct Case {
        std::string pattern;
        FindMode mode;
        V expected;
    } cases[] = {
        {"*", FindMode::Pattern, all},
        {"*.*", FindMode::Pattern, all},
        {"*.sql", FindMode::Pattern, {"a.sql", "a[1].sql"}},
        {"a?sql", FindMode::Pattern, {"a.sql"}},
        {"a[1].sql", FindMode::Pattern, {"a[1].sql"}},
        {"*a*", FindMode::Pattern, {"a.sql", "ab.sqlx", "a[1].sql", "star*name"}},
        {"star*name", FindMode::Exact, {"star*name"}},
        {"B.SQL", FindMode::Exact, {"B.SQL"}},
        {"*", FindMode::Exact, {}},
        {"b.sql", FindMode::Pattern, {}},
    };
    // Patterns follow Windows rules here: "*.*" also matches names without a dot, '?' takes one
    // character, and '[' is literal. Matching is case-sensitive, so "*.sql" misses both "B.SQL"
    // and "ab.sqlx". In Exact mode "*" is only a name, which none of the files has.
    for (const auto& c : cases) {
        auto found = FindFiles(dir.path().string(), c.pattern, c.mode);
        EXPECT_EQ(names(found), c.expected) << c.pattern;
        // No match is a failure, not an empty list: the result is nullopt, with error 2.
        if (c.expected.empty()) {
            EXPECT_FALSE(found) << c.pattern;
            EXPECT_EQ(GetLastError(), 2u) << c.pattern;
        }
    }
    // The call without a mode lists every entry here. Only "sub" counts as a directory; the link
    // to it is a symlink and not a directory.
    auto found = FindFiles(dir.path().string(), "*");
    for (const auto& f : *found) {
        EXPECT_EQ(f.isDirectory, f.name == "sub") << f.name;
        EXPECT_EQ(f.isSymlink, f.name == "link") << f.name;
    }
    // A missing folder fails with 3, not with the 2 of an empty match.
    EXPECT_FALSE(FindFiles((dir / "missing").string(), "*"));
    EXPECT_EQ(GetLastError(), 3u);
}

// The listing without details names the same entries with the same kinds
// and fails the same way.
TEST(Files, FindNamesListsWhatFindFilesLists)
{
    kelm::test::TempDir dir;
    for (const char* name : {"a.sql", "B.SQL", "c.txt"})
        dir.write(name, name);
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "empty");
    fs::create_directory_symlink(dir / "sub", dir / "link");
    fs::create_symlink(dir / "a.sql", dir / "filelink");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // Shows each entry with its kinds, so the three listings can be compared in one step.
    auto kinds = [](const std::optional<std::vector<FindData>>& found) {
        std::vector<std::string> out;
        if (found)
            for (const auto& f : *found)
                out.push_back(f.name + (f.isDirectory ? " dir" : "") + (f.isSymlink ? " link" : ""));
        return out;
    };
    auto folder = Folder::Open(dir.path().string());
    ASSERT_TRUE(folder);
    const std::pair<std::string, FindMode> cases[] = {
        {"*", FindMode::Pattern}, {"*.sql", FindMode::Pattern}, {"sub", FindMode::Exact}, {"none*", FindMode::Pattern}};
    for (const auto& [pattern, mode] : cases) {
        auto files = FindFiles(dir.path().string(), pattern, mode);
        // Read at once, because each listing call sets the last error anew.
        DWORD filesError = GetLastError();
        auto byPath = FindNames(dir.path().string(), pattern, mode);
        EXPECT_EQ(GetLastError(), filesError) << pattern;
        auto inFolder = FindNames(*folder, pattern, mode);
        EXPECT_EQ(GetLastError(), filesError) << pattern;
        EXPECT_EQ(kinds(byPath), kinds(files)) << pattern;
        EXPECT_EQ(kinds(inFolder), kinds(files)) << pattern;
        EXPECT_EQ(bool(byPath), bool(files)) << pattern;
    }
    // Links are never directories in this listing: "link" points at a folder and still shows only
    // as a link, and the dangling one is listed too.
    EXPECT_EQ(kinds(FindNames(dir.path().string(), "*")),
              (std::vector<std::string>{"a.sql", "B.SQL", "c.txt", "dangling link", "empty dir", "filelink link",
                                        "link link", "sub dir"}));
    // An empty folder lists nothing and fails the way an empty match does, with 2.
    EXPECT_FALSE(FindNames((dir / "empty").string(), "*"));
    EXPECT_EQ(GetLastError(), 2u);
    EXPECT_FALSE(FindNames((dir / "missing").string(), "*"));
    EXPECT_EQ(GetLastError(), 3u);
}

TEST(Files, ErrorNumbers)
{
    kelm::test::TempDir dir;
    auto src = dir.write("src.txt", "source").string();
    auto ro = dir.write("ro.txt", "read-only").string();
    ::chmod(ro.c_str(), 0444);
    auto other = dir.write("other.txt", "other").string();
    fs::create_directories(dir / "full/inner");
    fs::create_directory(dir / "outside");
    fs::create_directory_symlink(dir / "outside", dir / "dirlink");
    std::string missing = (dir / "missing.txt").string();
    std::string folder = (dir / "full").string();

    // Copy with no overwrite fails with 80, where a move onto an existing file fails with 183. A
    // 0444 file in a writable folder cannot be deleted, though unlink would allow it, so that
    // refusal comes from the layer.
    struct Case {
        const char* what;
        std::function<BOOL()> call;
        DWORD error;
    } cases[] = {
        {"copy, no overwrite", [&] { return CopyFile(src, other, kTrue); }, 80},
        {"copy onto read-only", [&] { return CopyFile(src, ro, kFalse); }, 5},
        {"copy onto a folder", [&] { return CopyFile(src, folder, kFalse); }, 5},
        {"copy a folder", [&] { return CopyFile(folder, (dir / "x").string(), kFalse); }, 5},
        {"copy a missing file", [&] { return CopyFile(missing, (dir / "x").string(), kFalse); }, 2},
        {"move onto existing", [&] { return MoveFile(src, other); }, 183},
        {"move a missing file", [&] { return MoveFile(missing, (dir / "x").string()); }, 2},
        {"delete read-only", [&] { return DeleteFile(ro); }, 5},
        {"delete a folder", [&] { return DeleteFile(folder); }, 5},
        {"delete missing", [&] { return DeleteFile(missing); }, 2},
        {"remove non-empty", [&] { return RemoveDirectory(folder); }, 145},
        {"remove missing", [&] { return RemoveDirectory((dir / "none").string()); }, 2},
        {"remove a link", [&] { return RemoveDirectory((dir / "dirlink").string()); }, 267},
        {"create existing", [&] { return CreateDirectory(folder); }, 183},
        {"create below missing", [&] { return CreateDirectory((dir / "no/such").string()); }, 3},
    };
    for (const auto& c : cases) {
        // Cleared first, so that a value left by an earlier case cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(c.call(), kFalse) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // None of the failed calls changed a file, and removing the link left the folder it points to.
    EXPECT_EQ(kelm::test::readFile(other), "other");
    EXPECT_EQ(kelm::test::readFile(src), "source");
    EXPECT_EQ(kelm::test::readFile(ro), "read-only");
    EXPECT_TRUE(fs::is_directory(dir / "outside"));
}

TEST(Files, CopyAndMove)
{
    kelm::test::TempDir dir;
    auto src = dir.write("src.txt", "content").string();
    ::chmod(src.c_str(), 0444);
    // Old times are set on the source, so a copy that kept them can be told from one stamped at
    // copy time.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, src.c_str(), old, 0);
    auto dst = (dir / "copy.txt").string();
    ASSERT_TRUE(CopyFile(src, dst, kTrue));
    struct stat st {};
    ::stat(dst.c_str(), &st);
    // Copy keeps the source's mode and modification time. A file with no write bit reads as
    // FILE_ATTRIBUTE_READONLY.
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_EQ(GetFileAttributes(dst) & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
    // Setting NORMAL with HIDDEN succeeds, but only NORMAL reads back: the read-only bit is
    // dropped and hidden is not kept.
    ASSERT_TRUE(SetFileAttributes(dst, FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributes(dst), FILE_ATTRIBUTE_NORMAL);
    dir.write("over.txt", "old");
    // With kFalse, the copy overwrites an existing file.
    ASSERT_TRUE(CopyFile((dir / "copy.txt").string(), (dir / "over.txt").string(), kFalse));
    EXPECT_EQ(kelm::test::readFile(dir / "over.txt"), "content");
    // No temporary names are left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
        ++entries;
    // The three entries are src.txt, copy.txt and over.txt.
    EXPECT_EQ(entries, 3);

    ASSERT_TRUE(MoveFile((dir / "over.txt").string(), (dir / "moved.txt").string()));
    EXPECT_FALSE(fs::exists(dir / "over.txt"));
    fs::create_directories(dir / "tree/a");
    // MoveFile moves a folder with its contents too.
    ASSERT_TRUE(MoveFile((dir / "tree").string(), (dir / "tree2").string()));
    EXPECT_TRUE(fs::is_directory(dir / "tree2/a"));
}

TEST(Files, FolderStateAndDeleteTree)
{
    kelm::test::TempDir dir;
    fs::create_directories(dir / "empty");
    dir.write("tree/a/b/c.txt", "c");
    dir.write("tree/d.txt", "d");
    dir.write("outside/keep.txt", "keep");
    // Neither a link inside the tree to a folder outside it nor a read-only file may stop the
    // deletion.
    fs::create_directory_symlink(dir / "outside", dir / "tree/a/link");
    ::chmod((dir / "tree/d.txt").c_str(), 0444);

    EXPECT_EQ(IsFolderEmpty((dir / "empty").string()), FolderState::Empty);
    EXPECT_EQ(IsFolderEmpty((dir / "tree").string()), FolderState::NotEmpty);
    // A missing folder is CannotList, never Empty.
    EXPECT_EQ(IsFolderEmpty((dir / "none").string()), FolderState::CannotList);

    ASSERT_TRUE(DeleteTree((dir / "tree").string()));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    // The link is removed without being followed: the file behind it stays.
    EXPECT_EQ(kelm::test::readFile(dir / "outside/keep.txt"), "keep");

    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/root";
    // The root, a relative path, a path with "..", and the home folder with or without a trailing
    // '/' are each refused with 87.
    for (std::string refused : {std::string("/"), std::string("relative/path"), (dir / "a/../b").string(), home,
                                home + "/"}) {
        SetLastError(0);
        EXPECT_FALSE(DeleteTree(refused)) << refused;
        EXPECT_EQ(GetLastError(), 87u) << refused;
    }
}

TEST(Files, DrivesAndFreeSpace)
{
    kelm::test::TempDir dir;
    // A path not yet made must give the same drive as its existing folder, and that drive's mount
    // point must be a prefix of the path.
    auto here = GetDriveOfPath(dir.path().string());
    auto notYet = GetDriveOfPath((dir / "not/yet/there").string());
    ASSERT_TRUE(here && notYet);
    EXPECT_TRUE(*here == *notYet);
    EXPECT_EQ(here->mountPoint, notYet->mountPoint);
    EXPECT_EQ(dir.path().string().rfind(here->mountPoint, 0), 0u);
    EXPECT_FALSE(GetDriveOfPath("relative"));

    std::uint64_t mb = 0;
    // Free space is found for a path not yet made; a relative path is refused.
    EXPECT_TRUE(GetFreeDiskSpaceMB((dir / "not/yet").string(), mb));
    EXPECT_FALSE(GetFreeDiskSpaceMB("relative", mb));
}

namespace {

// The entries of a folder other than `keep`: what a replace left behind.
std::vector<std::string> strays(const fs::path& folder, const std::string& keep)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != keep)
            out.push_back(e.path().filename().string());
    return out;
}

} // namespace

TEST(Files, ReplaceByTwoWritersAtOnceLeavesOneWholeFile)
{
    kelm::test::TempDir dir;
    const std::string path = (dir / "shared.dat").string();
    // Each writer replaces the file 40 times with 256 KiB of its own letter. One writes through
    // the given descriptor; the other reopens the temporary by name.
    const std::size_t size = 256 * 1024;
    ASSERT_TRUE(WriteWholeFile(path, std::string(size, 'o')));
    std::atomic<bool> done {false};
    std::atomic<int> failures {0};
    auto writer = [&](char letter, bool byName) {
        const std::string text(size, letter);
        for (int i = 0; i < 40; ++i) {
            // The writer gets the temporary's path and an open descriptor, and reports whether it
            // wrote the whole text.
            const BOOL ok = AtomicReplaceFile(path, [&](const std::string& temporary, int fd) {
                if (!byName)
                    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
                // Through a stream of its own, as the archive and the wx
                // writers do; it is flushed before the replace syncs.
                std::FILE* out = std::fopen(temporary.c_str(), "wb");
                if (!out)
                    return false;
                const bool whole = std::fwrite(text.data(), 1, text.size(), out) == text.size();
                return std::fclose(out) == 0 && whole;
            });
            if (!ok)
                ++failures;
        }
    };
    std::thread reader([&] {
        while (!done) {
            const std::string seen = kelm::test::readFile(path);
            // The size is tested first, so seen[0] is read only from a full-length text. A file of
            // another size, or of mixed letters, counts as a failure.
            if (seen.size() != size || seen.find_first_not_of(seen[0]) != std::string::npos)
                ++failures;
        }
    });
    std::thread a(writer, 'a', false), b(writer, 'b', true);
    a.join();
    b.join();
    // Set only after both writers are joined, so reads go on through every replace.
    done = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    const std::string last = kelm::test::readFile(path);
    ASSERT_EQ(last.size(), size);
    // The last replace stands whole, whichever writer made it, and no temporary file stays beside
    // it.
    EXPECT_TRUE(last == std::string(size, 'a') || last == std::string(size, 'b'));
    EXPECT_TRUE(strays(dir.path(), "shared.dat").empty());
}

TEST(Files, FailedReplaceKeepsTheOldFileWhole)
{
    kelm::test::TempDir dir;
    const std::string path = (dir / "keep.dat").string();
    const std::string old = "the old content\n";
    struct Case {
        const char* what;
        std::function<BOOL()> replace;
    };
    // Three ways a replace can fail; each must leave the old text and no temporary.
    const Case cases[] = {
        {"writer fails", [&] { return AtomicReplaceFile(path, [](const std::string&, int) { return false; }); }},
        {"writer throws",
         [&] {
             try {
                 // The half write goes to the temporary. The exception must come out of
                 // AtomicReplaceFile to be caught here.
                 AtomicReplaceFile(path, [](const std::string&, int fd) -> bool {
                     [[maybe_unused]] auto n = ::write(fd, "half", 4);
                     throw std::runtime_error("stop");
                 });
             } catch (const std::runtime_error&) {
                 return kFalse;
             }
             ADD_FAILURE() << "the exception was not passed on";
             return kTrue;
         }},
        // A file-size limit stands for a full disk: the write stops short.
        {"disk full", [&] {
             // The limit is set in a child process, so the test process keeps writing freely.
             const pid_t child = ::fork();
             if (child == 0) {
                 // The limit of 4096 bytes is below the 65536 written. With SIGXFSZ ignored, a
                 // write past the limit returns an error instead of ending the process.
                 struct rlimit limit {4096, 4096};
                 ::signal(SIGXFSZ, SIG_IGN);
                 ::setrlimit(RLIMIT_FSIZE, &limit);
                 ::_exit(WriteWholeFile(path, std::string(65536, 'n')) ? 1 : 0);
             }
             int status = -1;
             ::waitpid(child, &status, 0);
             // The child exits 0 only when WriteWholeFile failed, which maps to kFalse. A success,
             // or a child killed by a signal, gives kTrue and fails the check.
             return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kFalse : kTrue;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old text is rewritten before each case, so one case cannot hide another's damage.
        ASSERT_TRUE(WriteWholeFile(path, old));
        EXPECT_FALSE(c.replace());
        EXPECT_EQ(kelm::test::readFile(path), old);
        EXPECT_TRUE(strays(dir.path(), "keep.dat").empty());
    }
    // A target that cannot be replaced (a folder) or a missing folder: the
    // error is the rename's or the create's, and nothing is left beside it.
    fs::create_directories(dir / "sub");
    // A folder as the target gives 5 and a missing parent folder gives 3. Afterwards only "sub" is
    // left beside keep.dat.
    EXPECT_FALSE(WriteWholeFile((dir / "sub").string(), "x"));
    EXPECT_EQ(GetLastError(), 5u);
    EXPECT_FALSE(WriteWholeFile((dir / "missing/file").string(), "x"));
    EXPECT_EQ(GetLastError(), 3u);
    EXPECT_EQ(strays(dir.path(), "keep.dat"), std::vector<std::string>{"sub"});
}

TEST(Files, ReplaceGivesTheModeOfANewFileOrTheOneAsked)
{
    kelm::test::TempDir dir;
    // With umask 022 the new file comes out 0644, which is 0666 with the mask's bits cleared. The
    // old mask is put back at the end.
    const mode_t mask = ::umask(022);
    const std::string path = (dir / "mode.dat").string();
    ASSERT_TRUE(AtomicReplaceFile(path, [](const std::string&, int fd) { return ::write(fd, "a", 1) == 1; }));
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // An asked mode replaces the existing file's mode: 0600 here.
    ASSERT_TRUE(WriteWholeFile(path, "b", 0600));
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(kelm::test::readFile(path), "b");
    ::umask(mask);
}

// What another user may have put where a file is read: a link (even to a
// good file), a FIFO with no writer, a folder. Each is refused at once,
// and a file of this user's that its group or others may write is refused
// where only this user's own will do; what was opened is read from the
// descriptor.
TEST(Files, AFileForReadingIsAJudgedRegularFileOpenedOnce)
{
    kelm::test::TempDir dir;
    auto good = dir.write("good", "text");
    ::chmod(good.c_str(), 0600);
    fs::create_symlink(good, dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Owner defaults to Anyone, which skips the check of who may write the file.
    auto open = [&](const std::string& name, FileForReading::Owner owner = FileForReading::Owner::Anyone) {
        return FileForReading::Open((dir / name).string(), owner);
    };
    const struct {
        const char* name;
        FileForReading::Owner owner;
        const char* refusal; // null: opened
        int error;
    } cases[] = {
        {"good", FileForReading::Owner::ThisUser, nullptr, 0},
        {"link", FileForReading::Owner::Anyone, "it is a symbolic link", 0},
        {"fifo", FileForReading::Owner::Anyone, "it is not a regular file", 0},
        {".", FileForReading::Owner::Anyone, "it is not a regular file", 0},
        {"missing", FileForReading::Owner::Anyone, "No such file or directory", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = open(c.name, c.owner);
        // A refusal gives no open file, its reason text and an errno. Only the missing file has an
        // errno, and its text is the system's message for that errno.
        EXPECT_EQ(file.IsOpen(), c.refusal == nullptr);
        EXPECT_EQ(file.Refusal(), c.refusal ? c.refusal : "");
        EXPECT_EQ(file.Errno(), c.error);
    }

    for (unsigned mode : {0620u, 0602u, 0640u}) {
        // Prints the mode as three octal digits, such as "620".
        SCOPED_TRACE(std::to_string(mode >> 6) + std::to_string((mode >> 3) & 7) + std::to_string(mode & 7));
        ::chmod(good.c_str(), mode);
        EXPECT_TRUE(open("good").IsOpen());
        // 0620 and 0602 let the group or others write, so ThisUser refuses them. 0640 has no such
        // bit (0640 & 022 is 0) and opens.
        EXPECT_EQ(open("good", FileForReading::Owner::ThisUser).Refusal(),
                  mode & 022 ? "others may write it" : "");
    }

    // What was opened is read, whatever is put in its place; a change to
    // it, even of its links or mode, is seen.
    auto file = open("good");
    EXPECT_TRUE(file.Unchanged());
    // The fifo takes the name "good". The open descriptor still reads the first file, and that
    // file losing its only name counts as a change.
    fs::rename(dir / "fifo", dir / "good");
    std::string text;
    ASSERT_TRUE(ReadAll(file.Fd(), text));
    EXPECT_EQ(text, "text");
    EXPECT_FALSE(file.Unchanged());
    file = FileForReading::Open(dir.write("other", "text").string());
    ASSERT_TRUE(file.IsOpen());
    // Opens the same file for writing through /proc/self/fd, so the size change reaches the very
    // file the reader holds.
    int writer = ::open(("/proc/self/fd/" + std::to_string(file.Fd())).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(::ftruncate(writer, 2), 0);
    ::close(writer);
    EXPECT_FALSE(file.Unchanged());
}
