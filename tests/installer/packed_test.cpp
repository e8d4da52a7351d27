/*
 * Tests the packed kit format and the gzip stream beneath it. CPackedFileWriter writes a directory
 * (title, three values, entries with offset, length and one more field) guarded by a check value,
 * then each entry plain or as a gzip member. CPackedFile opens and checks the file, then finds and
 * reads entries by case-folded name through SECCompressFile. handMade builds files byte by byte:
 * 16 leading bytes, a 4-byte little-endian directory length, the directory, its Crc32 check, then
 * the data. Other tests cut, flip or rewrite bytes to show that damaged input fails, that lengths
 * are bounded, and that the stream interoperates with zlib, Python and the pack tool.
 */
#include "installer/packed/compressfile.h"
#include "installer/packed/crc32.h"
#include "installer/packed/packwriter.h"

#include "tests/common/testsupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace dorvik;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Seeded, so every run and every failure sees the same bytes. The size minus one skips the
// alphabet's terminating NUL.
Bytes randomText(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    const char alphabet[] = "SELECT INSERT abc;\r\n0123456789";
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(alphabet[rng() % (sizeof alphabet - 1)]);
    return out;
}

// Little-endian, as the format stores it: 0x01020304 is appended as 04 03 02 01.
void put32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A plain packed file assembled by hand: any directory bytes, a check value
// computed from `checkStart` (inverted when `invert`), then `data`.
Bytes handMade(const Bytes& directory, const Bytes& data, std::uint32_t checkStart = 0x01AFB020u,
               bool invert = false)
{
    // Filler for the 16 leading bytes. With the 4-byte length and the 4-byte check, entry data
    // begins at 24 plus the directory size.
    Bytes file(16, 'P');
    put32(file, static_cast<std::uint32_t>(directory.size()));
    file.insert(file.end(), directory.begin(), directory.end());
    // The check covers only the directory bytes, starting from `checkStart`, so data after it is
    // not part of the value.
    std::uint32_t check = Crc32(directory.data(), directory.size(), checkStart);
    put32(file, invert ? ~check : check);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Runs each test twice: true for compressed entries, false for plain ones.
class PackedFiles : public ::testing::TestWithParam<bool> {
protected:
    kelm::test::TempDir dir;
};

} // namespace

TEST_P(PackedFiles, RoundTripThroughWriterAndReader)
{
    bool compressed = GetParam();
    CPackedFileWriter writer(compressed);
    writer.SetTitle("Patch 3.01");
    // Three directory values; the third, 7, is read back as m_wValues[2].
    writer.SetValues(3, 1, 7);
    Bytes big = randomText(300000, 1);
    writer.AddEntry("ddl\\Create.sql", bytes("CREATE TABLE t (a int);\r\nGO\r\n"));
    writer.AddEntry("empty.sql", {});
    writer.AddEntry("Данные.sql", big);
    auto path = (dir / "patch.pak").string();
    writer.Write(path);

    CPackedFile packed;
    ASSERT_TRUE(packed.Open(path));
    EXPECT_EQ(packed.GetDirectory().m_strTitle, "Patch 3.01");
    EXPECT_EQ(packed.GetDirectory().m_wValues[2], 7);
    // Name lookup folds case, Cyrillic included, but '/' and '\\' stay different characters.
    EXPECT_TRUE(packed.HasEntry("DDL\\CREATE.SQL"));
    EXPECT_TRUE(packed.HasEntry("данные.SQL")); // Cyrillic folds too
    EXPECT_FALSE(packed.HasEntry("ddl/Create.sql"));

    Bytes got;
    // Two reads in a row, then one back: each read starts afresh.
    ASSERT_TRUE(packed.ReadEntry("Данные.sql", got));
    EXPECT_EQ(got, big);
    ASSERT_TRUE(packed.ReadEntry("ddl\\create.sql", got));
    EXPECT_EQ(str(got), "CREATE TABLE t (a int);\r\nGO\r\n");
    ASSERT_TRUE(packed.ReadEntry("Данные.sql", got));
    EXPECT_EQ(got, big);
    ASSERT_TRUE(packed.ReadEntry("EMPTY.SQL", got));
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(packed.ReadEntry("missing.sql", got));

    // The plain variant has no gzip magic and holds the bytes as they are.
    std::string file = kelm::test::readFile(path);
    // Compressed files begin with the gzip magic bytes, while plain ones hold the entry text
    // verbatim.
    EXPECT_EQ(compressed, file.compare(0, 2, "\x1f\x8b") == 0);
    EXPECT_EQ(!compressed, file.find("CREATE TABLE t") != std::string::npos);

    packed.Close();
    // After Close the directory is gone, so lookups fail.
    EXPECT_FALSE(packed.HasEntry("empty.sql"));
}

TEST_P(PackedFiles, DamagedFilesFailWithoutCrashing)
{
    bool compressed = GetParam();
    CPackedFileWriter writer(compressed);
    writer.AddEntry("a.sql", randomText(20000, 2));
    writer.AddEntry("b.sql", bytes("SELECT 1"));
    auto good = (dir / "good.pak").string();
    writer.Write(good);
    std::string whole = kelm::test::readFile(good);

    int openFailed = 0, archiveFailures = 0, readFailures = 0;
    std::vector<std::size_t> cuts;
    // Every cut in the first 200 bytes, which hold the directory, then every 97th byte. One more
    // cut lands 12 bytes before the end, inside the last entry.
    for (std::size_t cut = 0; cut < whole.size(); cut += (cut < 200 ? 1 : 97))
        cuts.push_back(cut);
    cuts.push_back(whole.size() - 12); // inside the last entry
    // Each cut file must be refused by Open, throw an archive failure, or fail to read at least
    // one of its entries. readFailures counts the cut files that opened.
    for (std::size_t cut : cuts) {
        auto path = dir.write("cut.pak", whole.substr(0, cut)).string();
        CPackedFile packed;
        try {
            if (!packed.Open(path)) {
                ++openFailed;
                continue;
            }
        } catch (const CArchiveException&) {
            ++archiveFailures;
            continue;
        }
        Bytes got;
        bool a = packed.ReadEntry("a.sql", got);
        bool b = packed.ReadEntry("b.sql", got);
        ASSERT_FALSE(a && b) << "a file cut at " << cut << " read whole";
        ++readFailures;
    }
    EXPECT_GT(archiveFailures, 0);
    // Plain entries are checked against the size when the file opens;
    // compressed ones only show their end when they are read.
    EXPECT_EQ(readFailures > 0, compressed);

    // A changed byte anywhere in the directory or its check value is caught.
    std::uint32_t length = static_cast<std::uint8_t>(whole[16]) | (static_cast<std::uint8_t>(whole[17]) << 8);
    for (std::size_t at = 20; at < 24 + length; ++at) {
        std::string bad = whole;
        bad[at] = static_cast<char>(bad[at] ^ 0x20);
        CPackedFile packed;
        try {
            EXPECT_FALSE(packed.Open(dir.write("bad.pak", bad).string())) << "byte " << at;
            ++openFailed;
        } catch (const CArchiveException&) {
        }
    }
    EXPECT_GT(openFailed, 0);
}

INSTANTIATE_TEST_SUITE_P(Variants, PackedFiles, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Compressed" : "Plain"; });

// A full disk is a file failure that names the file, whichever writer
// meets it, and never a file that looks written.
TEST(PackedFile, AFullDiskIsAFileFailure)
{
    const std::string full = "/dev/full";
    if (!std::filesystem::exists(full))
        GTEST_SKIP() << "no " << full;
    // Checks that the exception carries the disk-full cause and the file's name.
    auto isDiskFull = [&](const CFileException& e, const char* what) {
        EXPECT_EQ(e.m_cause, CFileException::diskFull) << what;
        EXPECT_EQ(e.m_strFileName, full) << what;
    };

    CPackedFileWriter writer;
    writer.AddEntry("a.sql", randomText(100, 7));
    try {
        writer.Write(full);
        ADD_FAILURE() << "the packed file was written";
    } catch (const CFileException& e) {
        isDiskFull(e, "packed file");
    }

    SECCompressFile gzip;
    CFileException error(CFileException::none, 0, "");
    // The compressing stream writes its gzip header on open, so the failure shows there and comes
    // back through `error` rather than as a throw.
    EXPECT_FALSE(gzip.Open(full, SECCompressFile::modeWrite | SECCompressFile::modeCreate, &error));
    isDiskFull(error, "gzip header");

    SECCompressFile plain;
    plain.SetCompression(false);
    // Without compression nothing is written on open, so it succeeds and the first Write throws
    // instead.
    ASSERT_TRUE(plain.Open(full, SECCompressFile::modeWrite | SECCompressFile::modeCreate));
    Bytes bytes = randomText(100, 8);
    try {
        plain.Write(bytes.data(), bytes.size());
        ADD_FAILURE() << "the plain bytes were written";
    } catch (const CFileException& e) {
        isDiskFull(e, "plain write");
    }
}

// Builds a one-entry directory by hand: title "t", three zero 16-bit values, count 1, name
// "x.sql", then offset, length 3 and 3. The offset is patched after the directory is complete: it
// is 24 plus the directory size, where handMade puts the data.
TEST(PackedFile, DirectoryCheckValue)
{
    kelm::test::TempDir dir;
    Bytes directory;
    WriteArchiveString(directory, "t");
    for (int i = 0; i < 3; ++i)
        directory.insert(directory.end(), {0, 0});
    put32(directory, 1);
    WriteArchiveString(directory, "x.sql");
    put32(directory, 0); // offset patched below
    put32(directory, 3);
    put32(directory, 3);
    // The offset is the first of the entry's three 32-bit fields, 12 bytes from the end.
    std::size_t offsetAt = directory.size() - 12;
    std::uint32_t offset = static_cast<std::uint32_t>(24 + directory.size());
    for (int i = 0; i < 4; ++i)
        directory[offsetAt + i] = static_cast<std::uint8_t>(offset >> (8 * i));

    CPackedFile packed;
    ASSERT_TRUE(packed.Open(dir.write("ok.pak", str(handMade(directory, bytes("abc")))).string()));
    Bytes got;
    ASSERT_TRUE(packed.ReadEntry("X.SQL", got));
    EXPECT_EQ(str(got), "abc");

    // The standard CRC-32 (start ~0, final inversion) is not this file's check.
    auto standard = dir.write("std.pak", str(handMade(directory, bytes("abc"), 0xFFFFFFFFu, true)));
    // The same directory checked with the standard CRC-32 start and final inversion is refused,
    // and Open returns false instead of throwing.
    EXPECT_FALSE(packed.Open(standard.string()));
    EXPECT_FALSE(packed.IsOpen());
    EXPECT_FALSE(packed.Open((dir / "none.pak").string()));
}

TEST(PackedFile, BadLengthsAreArchiveFailures)
{
    kelm::test::TempDir dir;
    // A directory with a title, three zero values, a count, and one entry when the count is
    // nonzero.
    auto directoryWith = [](std::uint32_t count, std::uint32_t offset, std::uint32_t length) {
        Bytes d;
        WriteArchiveString(d, "t");
        d.insert(d.end(), 6, 0);
        put32(d, count);
        if (count) {
            WriteArchiveString(d, "x.sql");
            put32(d, offset);
            put32(d, length);
            put32(d, 0);
        }
        return d;
    };
    struct Case {
        const char* what;
        Bytes file;
        int cause;
    } cases[] = {
        {"directory length past the end",
         [] { Bytes f(16, 'P'); put32(f, 0x7FFFFFF0u); f.resize(64, 0); return f; }(),
         CArchiveException::endOfFile},
        {"more entries than bytes", handMade(directoryWith(1000000, 0, 0), {}), CArchiveException::endOfFile},
        {"entry count says one, directory holds none", handMade(directoryWith(0, 0, 0), {}), -1},
        {"entry offset past the end", handMade(directoryWith(1, 1u << 30, 1), bytes("abc")),
         CArchiveException::badIndex},
        {"entry length past the end", handMade(directoryWith(1, 40, 0xFFFFFFF0u), bytes("abc")),
         CArchiveException::badIndex},
        {"string length past the end",
         [] { Bytes d{0xFF, 0xFF, 0xFF, 0x10, 0, 0, 0}; return handMade(d, {}); }(),
         CArchiveException::endOfFile},
    };
    for (auto& c : cases) {
        if (c.cause < 0) {
            // A count of 0 is a valid, empty directory.
            CPackedFile packed;
            EXPECT_TRUE(packed.Open(dir.write("case.pak", str(c.file)).string())) << c.what;
            continue;
        }
        CPackedFile packed;
        try {
            packed.Open(dir.write("case.pak", str(c.file)).string());
            ADD_FAILURE() << c.what << ": no archive failure";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, c.cause) << c.what;
        }
        // A failing Open must not leave the file half-open.
        EXPECT_FALSE(packed.IsOpen()) << c.what;
    }
}

TEST(PackedFile, WideStringNamesAreReadAsUtf8)
{
    kelm::test::TempDir dir;
    Bytes d;
    WriteArchiveString(d, "");
    d.insert(d.end(), 6, 0);
    put32(d, 1);
    // Written with the wide-string prefix bytes shown and the name's count of UTF-16 units, each
    // unit low byte first. The lookup in upper case shows the name was converted and then folded.
    std::u16string name = u"Отчёт.sql";
    d.insert(d.end(), {0xFF, 0xFE, 0xFF, static_cast<std::uint8_t>(name.size())});
    for (char16_t c : name)
        d.insert(d.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
    // Data starts past the 24 bytes of framing, the directory so far, and the three 32-bit fields
    // still to be written.
    std::uint32_t offset = static_cast<std::uint32_t>(24 + d.size() + 12);
    put32(d, offset);
    put32(d, 2);
    put32(d, 2);
    CPackedFile packed;
    ASSERT_TRUE(packed.Open(dir.write("w.pak", str(handMade(d, bytes("ok")))).string()));
    Bytes got;
    ASSERT_TRUE(packed.ReadEntry("ОТЧЁТ.SQL", got));
    EXPECT_EQ(str(got), "ok");
}

TEST(CompressFile, WritesGzipThatZlibReadsAndReadsItBack)
{
    kelm::test::TempDir dir;
    auto path = (dir / "x.gz").string();
    Bytes part1 = randomText(10000, 3), part2 = randomText(5000, 4);
    {
        SECCompressFile f;
        ASSERT_TRUE(f.Open(path, SECCompressFile::modeWrite | SECCompressFile::modeCreate, nullptr, 9));
        f.Write(part1.data(), part1.size());
        f.Write(part2.data(), part2.size());
        f.Close();
    }
    std::string file = kelm::test::readFile(path);
    ASSERT_GE(file.size(), 18u);
    // The fixed 10-byte gzip header: magic, the deflate method, no flags, zero time and extra
    // flags, then the OS byte.
    EXPECT_EQ(file.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\x0b", 10));

    // zlib's own gzip decoder accepts the member, trailer included.
    Bytes all = part1;
    all.insert(all.end(), part2.begin(), part2.end());
    z_stream s{};
    // Window bits 16+15 make zlib expect a gzip wrapper, so its trailer check must pass too.
    ASSERT_EQ(inflateInit2(&s, 16 + 15), Z_OK);
    Bytes out(all.size() + 10);
    s.next_in = reinterpret_cast<Bytef*>(file.data());
    s.avail_in = static_cast<uInt>(file.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    inflateEnd(&s);
    EXPECT_EQ(out, all);

    SECCompressFile r;
    ASSERT_TRUE(r.Open(path, SECCompressFile::modeRead));
    EXPECT_FALSE(r.IsTransparent());
    Bytes back(all.size() + 100);
    // A read larger than the stream returns only what the stream holds, and a read after the end
    // returns 0.
    EXPECT_EQ(r.Read(back.data(), back.size()), all.size());
    back.resize(all.size());
    EXPECT_EQ(back, all);
    EXPECT_EQ(r.Read(back.data(), 10), 0u); // after the end of the stream
}

TEST(CompressFile, ReadsOfAnySizeInAnyOrderGiveTheStreamInOrder)
{
    // Small reads and large ones take their input in blocks of different
    // sizes; input left over by one kind is used up by the next.
    kelm::test::TempDir dir;
    auto path = (dir / "mixed.gz").string();
    Bytes all = randomText(600000, 11);
    {
        SECCompressFile f;
        ASSERT_TRUE(f.Open(path, SECCompressFile::modeWrite | SECCompressFile::modeCreate));
        f.Write(all.data(), all.size());
        f.Close();
    }
    SECCompressFile r;
    ASSERT_TRUE(r.Open(path, SECCompressFile::modeRead));
    Bytes back(all.size() + 7);
    std::size_t at = 0;
    for (std::size_t ask : {std::size_t(10), std::size_t(100000), std::size_t(5), std::size_t(4096),
                            std::size_t(4097), std::size_t(1), back.size()}) {
        // Each read is capped by the buffer space left, and must return the full request until the
        // stream runs out. The last request takes the rest.
        std::size_t want = std::min(ask, back.size() - at);
        std::size_t got = r.Read(back.data() + at, want);
        EXPECT_EQ(got, std::min(want, all.size() - at)) << "reading " << ask;
        at += got;
    }
    ASSERT_EQ(at, all.size());
    back.resize(at);
    EXPECT_EQ(back, all);
}

TEST(CompressFile, PlainBytesAfterSwitchingCompressionOff)
{
    kelm::test::TempDir dir;
    auto path = (dir / "mixed.bin").string();
    {
        SECCompressFile f;
        ASSERT_TRUE(f.Open(path, SECCompressFile::modeWrite | SECCompressFile::modeCreate));
        f.Write("compressed part", 15);
        // Turning compression off flushes the deflate stream to a byte boundary, so the plain
        // bytes follow as they are.
        f.SetCompression(false);
        f.Write("PLAIN", 5);
        f.SetCompression(true);
        f.Close();
    }
    std::string file = kelm::test::readFile(path);
    EXPECT_NE(file.find("PLAIN"), std::string::npos);
    // The sync flush ends on a byte boundary: the bytes before PLAIN decode
    // to the first part.
    z_stream s{};
    // Negative window bits decode raw deflate, starting past the 10-byte gzip header and stopping
    // at PLAIN.
    ASSERT_EQ(inflateInit2(&s, -15), Z_OK);
    char out[64];
    s.next_in = reinterpret_cast<Bytef*>(file.data() + 10);
    s.avail_in = static_cast<uInt>(file.find("PLAIN") - 10);
    s.next_out = reinterpret_cast<Bytef*>(out);
    s.avail_out = sizeof out;
    inflate(&s, Z_SYNC_FLUSH);
    EXPECT_EQ(std::string(out, s.total_out), "compressed part");
    inflateEnd(&s);
}

TEST(CompressFile, ClosingWithCompressionOffFreesTheStream)
{
    kelm::test::TempDir dir;
    SECCompressFile f;
    ASSERT_TRUE(f.Open((dir / "w.gz").string(), SECCompressFile::modeWrite | SECCompressFile::modeCreate));
    f.Write("abc", 3);
    f.SetCompression(false);
    // Close must end the zlib stream even after compression was switched off.
    f.Close(); // LeakSanitizer would see zlib's state otherwise
    EXPECT_FALSE(f.IsOpen());
    f.SetCompression(true);
    // The same holds for a stream opened for reading.
    ASSERT_TRUE(f.Open((dir / "w.gz").string(), SECCompressFile::modeRead));
    f.SetCompression(false);
    f.Close();
}

TEST(CompressFile, TransparentForFilesWithoutTheMagic)
{
    kelm::test::TempDir dir;
    auto path = dir.write("plain.txt", "just text").string();
    SECCompressFile f;
    ASSERT_TRUE(f.Open(path, SECCompressFile::modeRead));
    // Without the gzip magic the stream reads bytes as they are, and Seek moves by file offset.
    EXPECT_TRUE(f.IsTransparent());
    char buf[32];
    EXPECT_EQ(f.Read(buf, sizeof buf), 9u);
    EXPECT_EQ(std::string(buf, 9), "just text");
    f.Seek(5, SECCompressFile::begin);
    EXPECT_EQ(f.Read(buf, sizeof buf), 4u);
    EXPECT_EQ(std::string(buf, 4), "text");

    SECCompressFile none;
    CFileException error(0, 0, "");
    EXPECT_FALSE(none.Open((dir / "none").string(), SECCompressFile::modeRead, &error));
    // A missing file fails Open and reports fileNotFound through the error object.
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
}

TEST(CompressFile, SeekStartsTheDecoderAfresh)
{
    kelm::test::TempDir dir;
    CPackedFileWriter writer(true);
    Bytes first = randomText(50000, 5), second = randomText(7000, 6);
    writer.AddEntry("first", first);
    writer.AddEntry("second", second);
    auto path = (dir / "two.pak").string();
    writer.Write(path);
    CPackedFile packed;
    ASSERT_TRUE(packed.Open(path));
    const COffsetFile* a = packed.GetDirectory().Find("first");
    const COffsetFile* b = packed.GetDirectory().Find("second");

    // One stream, moved between entries: input read ahead for one entry
    // never leaks into the next.
    SECCompressFile f;
    // Each Seek to an entry's offset must restart decoding there. Reading the first entry again
    // after the second shows that input read ahead for one entry is dropped.
    ASSERT_TRUE(f.Open(path, SECCompressFile::modeRead));
    Bytes got(100);
    f.Seek(a->m_nOffset, SECCompressFile::begin);
    ASSERT_EQ(f.Read(got.data(), got.size()), got.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), first.begin()));
    got.assign(second.size(), 0);
    f.Seek(b->m_nOffset, SECCompressFile::begin);
    ASSERT_EQ(f.Read(got.data(), got.size()), second.size());
    EXPECT_EQ(got, second);
    f.Seek(a->m_nOffset, SECCompressFile::begin);
    got.assign(first.size(), 0);
    ASSERT_EQ(f.Read(got.data(), got.size()), first.size());
    EXPECT_EQ(got, first);
}

#ifdef DORVIK_PACK
// Runs the built pack tool once with no option and once with "-p". "name=path" stores a file under
// its own entry name, while a bare path is stored under the path itself. A missing input must give
// a nonzero exit.
TEST(PackTool, MakesFilesTheReaderReads)
{
    kelm::test::TempDir dir;
    auto a = dir.write("a.sql", "SELECT 1;\r\nGO\r\n");
    auto b = dir.write("b b.sql", "SELECT 2;");
    for (const char* option : {"", "-p "}) {
        std::string out = (dir / "kit.pak").string();
        std::string command = std::string(DORVIK_PACK) + " " + option + "-t 'Demo kit' '" + out + "' 'ddl\\A.sql=" +
                              a.string() + "' '" + b.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        CPackedFile packed;
        ASSERT_TRUE(packed.Open(out));
        EXPECT_EQ(packed.GetDirectory().m_strTitle, "Demo kit");
        Bytes got;
        ASSERT_TRUE(packed.ReadEntry("DDL\\a.sql", got));
        EXPECT_EQ(str(got), "SELECT 1;\r\nGO\r\n");
        ASSERT_TRUE(packed.ReadEntry(b.string(), got));
        EXPECT_EQ(str(got), "SELECT 2;");
    }
    std::string bad = std::string(DORVIK_PACK) + " '" + (dir / "x.pak").string() + "' '" + (dir / "missing").string() + "'";
    EXPECT_NE(std::system((bad + " 2>/dev/null").c_str()), 0);
}
#endif

// The fixture's entries are 40 copies of the CREATE text, an empty file, and three runs of all 256
// byte values.
TEST(PackedFile, ReadsAFileMadeByAnotherEncoder)
{
    // fixtures/make_python_pak.py wrote it with Python's zlib.
    CPackedFile packed;
    ASSERT_TRUE(packed.Open(std::string(KELM_INSTALLER_FIXTURES) + "/python-gzip.pak"));
    std::string create;
    for (int i = 0; i < 40; ++i)
        create += "CREATE TABLE t (a int)\r\nGO\r\nINSERT INTO t VALUES (1)\r\n";
    Bytes all;
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 256; ++b)
            all.push_back(static_cast<std::uint8_t>(b));
    Bytes got;
    ASSERT_TRUE(packed.ReadEntry("DDL\\create.sql", got));
    EXPECT_EQ(str(got), create);
    ASSERT_TRUE(packed.ReadEntry("empty.sql", got));
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(packed.ReadEntry("data/данные.sql", got));
    EXPECT_EQ(got, all);
}

namespace {

// The packed file `whole` with the directory's length of entry `name` made
// `claimed`, and the directory's check value to match.
std::string withClaimedLength(const std::string& whole, const std::string& name, std::uint32_t claimed)
{
    std::uint32_t length = static_cast<std::uint8_t>(whole[16]) | (static_cast<std::uint8_t>(whole[17]) << 8);
    Bytes directory(whole.begin() + 20, whole.begin() + 20 + length);
    std::size_t at = std::search(directory.begin(), directory.end(), name.begin(), name.end()) - directory.begin() +
                     name.size() + 4;
    for (int i = 0; i < 4; ++i)
        directory[at + i] = static_cast<std::uint8_t>(claimed >> (8 * i));
    std::uint32_t check = Crc32(directory.data(), directory.size(), 0x01AFB020u);
    std::string out = whole.substr(0, 20) + str(directory);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(check >> (8 * i)));
    return out + whole.substr(24 + length);
}

// The bytes of a compressed packed file of one entry, a.sql holding "SELECT 1".
std::string oneEntryFile(const kelm::test::TempDir& dir)
{
    CPackedFileWriter writer(true);
    writer.AddEntry("a.sql", bytes("SELECT 1"));
    const auto path = (dir / "a.pak").string();
    writer.Write(path);
    return kelm::test::readFile(path);
}

} // namespace

TEST(PackedFile, AnEntryLongerThanItsDataFailsWithoutTakingItsLength)
{
    // A compressed entry that claims 100 MB and holds 400 kB: the
    // reader must not set the claimed size aside before the data is there.
    kelm::test::TempDir dir;
    CPackedFileWriter writer(true);
    Bytes real = randomText(400000, 9);
    writer.AddEntry("big.sql", real);
    auto path = (dir / "big.pak").string();
    writer.Write(path);
    // A 100 MiB claim for 400000 real bytes. A failed read must leave the buffer's capacity below
    // 16 MiB, so the claim was never reserved up front.
    std::uint32_t claimed = 100u << 20;
    CPackedFile packed;
    ASSERT_TRUE(packed.Open(dir.write("claims.pak", withClaimedLength(kelm::test::readFile(path), "big.sql", claimed)).string()));
    ASSERT_EQ(packed.GetDirectory().Find("big.sql")->m_nLength, claimed);
    Bytes got;
    EXPECT_FALSE(packed.ReadEntry("big.sql", got));
    EXPECT_LT(got.capacity(), std::size_t(16) << 20);

    // A buffer with room for the claim is decoded into as it is: it ends
    // with what the entry really holds and nothing of its old content.
    Bytes roomy(claimed + 10, 0xAA);
    EXPECT_FALSE(packed.ReadEntry("big.sql", roomy));
    EXPECT_EQ(roomy, real);
}

TEST(PackedFile, ACompressedEntryCannotClaimMoreThanItsBytesCanHold)
{
    // 18 stored bytes cannot inflate to a megabyte: the file is refused
    // when it opens, before any read sets room aside for the claim.
    kelm::test::TempDir dir;
    CPackedFile packed;
    try {
        packed.Open(dir.write("claims.pak", withClaimedLength(oneEntryFile(dir), "a.sql", 1u << 20)).string());
        ADD_FAILURE() << "no archive failure";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
    }
    EXPECT_FALSE(packed.IsOpen());
}

TEST(PackedFile, AChangedByteInACompressedEntryNeverReadsAsOtherBytes)
{
    // Each entry of the writer's file is deflate data, then the CRC-32 and
    // length of what it holds. One byte changed anywhere in an entry: its
    // read either fails or gives the entry as it was written; a changed
    // check value always fails.
    kelm::test::TempDir dir;
    CPackedFileWriter writer(true);
    std::vector<std::pair<std::string, Bytes>> entries = {
        {"create.sql", bytes("CREATE TABLE customers (id int PRIMARY KEY, name text NOT NULL);\r\nGO\r\n"
                             "INSERT INTO customers VALUES (1, 'Ivanov'), (2, 'Petrov');\r\nGO\r\n")},
        {"empty.sql", {}},
        {"random.sql", randomText(700, 12)},
    };
    for (const auto& [name, data] : entries)
        writer.AddEntry(name, data);
    auto path = (dir / "good.pak").string();
    writer.Write(path);
    std::string whole = kelm::test::readFile(path);
    CPackedFile probe;
    ASSERT_TRUE(probe.Open(path));
    struct Span {
        std::size_t begin, end;
    };
    std::vector<Span> spans;
    for (const auto& [name, data] : entries) {
        const COffsetFile* e = probe.GetDirectory().Find(name);
        // Each span runs from the entry's offset over m_nExtra stored bytes, the gzip member with
        // its 8-byte CRC-32 and length trailer.
        spans.push_back({e->m_nOffset, e->m_nOffset + e->m_nExtra});
    }
    probe.Close();

    int failed = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [name, data] = entries[i];
        for (std::size_t at = spans[i].begin; at < spans[i].end; ++at) {
            {
                // Alternates a one-bit flip with a multi-bit one, so both kinds of damage are
                // tried at every byte.
                int flip = at % 2 ? 0x01 : 0x5A;
                std::string bad = whole;
                bad[at] = static_cast<char>(bad[at] ^ flip);
                CPackedFile packed;
                ASSERT_TRUE(packed.Open(dir.write("bad.pak", bad).string()));
                Bytes got;
                bool read = packed.ReadEntry(name, got);
                if (!read) {
                    ++failed;
                    continue;
                }
                ASSERT_EQ(got, data) << name << ": byte " << at << " ^ " << flip << " read as other bytes";
                // A read that still succeeds must come from a flip before the trailer; any change
                // to the last 8 bytes has to fail.
                ASSERT_LT(at, spans[i].end - 8) << name << ": check value changed at " << at << " and not seen";
            }
        }
    }
    EXPECT_GT(failed, 0);

    // Deflate data that goes on past the entry's length is no entry either.
    CPackedFile packed;
    // A claimed length of 20, shorter than the text, leaves deflate data past the length, and that
    // also fails.
    ASSERT_TRUE(packed.Open(dir.write("short.pak", withClaimedLength(whole, "create.sql", 20)).string()));
    Bytes got;
    EXPECT_FALSE(packed.ReadEntry("create.sql", got));
}

TEST(CompressFile, ABadGzipHeaderStaysAnErrorAfterASeek)
{
    kelm::test::TempDir dir;
    const std::string whole = oneEntryFile(dir);
    struct Damage {
        std::size_t at;
        char value;
    } damages[] = {{2, 7}, {3, 0x20}, {3, char(0x80)}};
    for (const auto& d : damages) {
        SCOPED_TRACE(d.at);
        std::string bad = whole;
        // Bytes 2 and 3 are the gzip header's method and flags. The directory itself is not
        // compressed, so Open succeeds and only reading the entry fails.
        bad[d.at] = d.value;
        CPackedFile packed;
        ASSERT_TRUE(packed.Open(dir.write("bad.pak", bad).string())); // the directory is plain
        Bytes got;
        EXPECT_FALSE(packed.ReadEntry("a.sql", got));
    }
}
