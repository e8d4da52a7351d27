// Folders, texts, error numbers, version records and the application profile.
#include "tests/common/testsupport.h"
#include "winapi/settings/app_profile.h"
#include "winapi/errors.h"
#include "winapi/files.h"
#include "winapi/folders.h"
#include "winapi/module_version.h"
#include "winapi/text.h"
#include "winapi/version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <sys/stat.h>
#include <libintl.h>
#include <unistd.h>

WINAPI_MODULE_VERSION("winapi system tests")

using namespace winapi;
using kelm::test::readFile;
using kelm::test::ScopedEnv;
using kelm::test::TempDir;

namespace {

// True only when stat succeeds and the entry is a directory; a missing path gives false. stat
// follows symbolic links, so a link to a directory also counts.
bool isDir(const std::string& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

TEST(Text, CaseAndCuts)
{
    // Upper-casing covers Cyrillic, including ё, and leaves digits and spaces as they are.
    EXPECT_EQ(Utf8Upper("button2 ёлка Яблоко"), "BUTTON2 ЁЛКА ЯБЛОКО");
    EXPECT_EQ(Utf8Lower("MAIN ЁЛКА"), "main ёлка");
    EXPECT_TRUE(Utf8EqualNoCase("[Кнопка]", "[кНОПКА]"));
    // Case-insensitive equality compares the whole strings, so "01" and "1" still differ.
    EXPECT_FALSE(Utf8EqualNoCase("Button01", "Button1"));
    EXPECT_LT(Utf8CompareNoCase("abc", "ABD"), 0);
    // When one string is a prefix of the other, the longer one sorts after it, just as in a
    // case-sensitive comparison.
    EXPECT_GT(Utf8CompareNoCase("abcd", "ABC"), 0);
    // Bytes that are not UTF-8 are single characters and stay as they are.
    EXPECT_EQ(Utf8Upper(std::string("a\xff\xc3z")), std::string("A\xff\xc3Z"));
    EXPECT_EQ(Utf8Length("Привет"), 6u);
    EXPECT_EQ(Utf8Length(std::string("\xe2\x82")), 2u); // truncated sequence
    // The count is in characters, not bytes: two Cyrillic letters are four bytes of "Привет".
    EXPECT_EQ(Utf8Left("Привет", 2), "Пр");
    // € is three bytes, so taking two characters from "a€b" returns four bytes.
    EXPECT_EQ(Utf8Left("a€b", 2), "a€");
    // A count beyond the text's length returns the whole text.
    EXPECT_EQ(Utf8Left("ab", 5), "ab");
    // StrToInt reads an optional sign and the leading digits, then stops at the first other
    // character. "x12" has no leading digits and gives 0.
    EXPECT_EQ(StrToInt("-12x"), -12);
    EXPECT_EQ(StrToInt("x12"), 0);
    EXPECT_EQ(StrToInt("+7"), 7);
}

TEST(Text, ByteCutsNeverSplitACharacter)
{
    // "a€я😀": 1 + 3 + 2 + 4 bytes.
    const std::string text = "a\u20ac\u044f\U0001F600";
    // Each entry is the largest character boundary not past the byte limit that is its index. The
    // boundaries are 0, 1, 4, 6 and 10. For example, limit 5 gives 4 because я covers bytes 4–5,
    // and limit 9 gives 6 because the last character ends at 10.
    const std::size_t expected[] = {0, 1, 1, 1, 4, 4, 6, 6, 6, 6, 10, 10};
    for (std::size_t limit = 0; limit < std::size(expected); ++limit)
        EXPECT_EQ(Utf8CutBytes(text, limit), expected[limit]) << limit;
    // Only the prefix counts: a text that ends mid-character loses that tail.
    EXPECT_EQ(Utf8CutBytes(std::string_view(text.data(), 3), 100), 1u);
    // An empty text gives 0 whatever the limit.
    EXPECT_EQ(Utf8CutBytes("", 5), 0u);
}

TEST(Text, TrimAndHexDigits)
{
    // The default set strips space, tab, CR, LF, VT and FF from both ends and keeps the inner
    // space.
    EXPECT_EQ(Trim(" \t\r\n a b \v\f"), "a b");
    EXPECT_EQ(Trim(" \t "), "");
    // With an explicit set, only those characters are stripped, so the tabs stay.
    EXPECT_EQ(Trim("\tx\t", " "), "\tx\t");
    EXPECT_EQ(TrimRight("  x \r\n"), "  x");
    EXPECT_EQ(TrimRight("\n\n"), "");
    // Besides the digit and letter ranges in both cases, the table holds the characters just
    // outside each range ('/', ':', '@', 'G', '`', 'g') and NUL. Each of those must give -1.
    const std::pair<char, int> digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {'/', -1}, {':', -1},
                                           {'@', -1}, {'G', -1}, {'`', -1}, {'\0', -1}};
    for (const auto& [c, value] : digits)
        EXPECT_EQ(HexDigitValue(c), value) << c;
    std::string out;
    // Always two digits, zero-padded. They are lowercase unless the third argument is true: 0x0A
    // gives "0a" and 0xF5 with true gives "F5".
    AppendHexByte(out, 0x0A);
    AppendHexByte(out, 0xF5, true);
    EXPECT_EQ(out, "0aF5");
}

TEST(Text, Utf16Conversions)
{
    EXPECT_EQ(Utf8ToUtf16("aЯ€"), u"aЯ€");
    // A four-byte sequence lies beyond the 16-bit range and becomes a surrogate pair of two units.
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), std::u16string({0xD83D, 0xDE00}));
    // A broken sequence, a lead byte with no sequence, an encoded surrogate.
    EXPECT_EQ(Utf8ToUtf16(std::string("a\xC3z")), u"a\uFFFDz");
    // Each bad input becomes exactly one U+FFFD, and the valid characters around it survive.
    EXPECT_EQ(Utf8ToUtf16(std::string("\xFF")), u"\uFFFD");
    EXPECT_EQ(Utf8ToUtf16(std::string("\xED\xA0\x80")), u"\uFFFD");
    EXPECT_EQ(Utf16ToUtf8(u"aЯ€"), "aЯ€");
    EXPECT_EQ(Utf16ToUtf8(std::u16string({0xD83D, 0xDE00})), "\xF0\x9F\x98\x80");
    // A high surrogate followed by 'b' and a lone low surrogate are each unpaired, so each turns
    // into U+FFFD.
    EXPECT_EQ(Utf16ToUtf8(std::u16string({u'a', 0xD83D, u'b', 0xDE00})), "a\uFFFDb\uFFFD");
    // The converted text is appended to what `out` already holds rather than replacing it.
    std::string out = "x";
    AppendUtf16AsUtf8(out, u"ёж");
    EXPECT_EQ(out, "xёж");
}

TEST(Text, DateAndTimeFormats)
{
    std::tm tm {};
    // tm_year counts from 1900 and tm_mon from zero, so 4 is May.
    tm.tm_year = 2012 - 1900;
    tm.tm_mon = 4;
    tm.tm_mday = 10;
    tm.tm_hour = 15;
    tm.tm_min = 4;
    tm.tm_sec = 5;
    // The time is written in 24-hour form with zero-padded fields, whatever the locale.
    EXPECT_EQ(GetTimeFormat(tm), "15:04:05");
    // Only the year is checked, since the order and separators of the date follow the locale.
    EXPECT_NE(GetDateFormat(tm, true).find("2012"), std::string::npos);
    EXPECT_FALSE(GetDateFormat(tm, false, true).empty());
}

TEST(Text, ProcessLocaleKeepsTheDecimalPoint)
{
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(stdout);
    // The locale is process-wide, so it is changed in a child to leave the other tests' locale
    // untouched.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("LC_ALL", "C.UTF-8", 1);
        InitProcessLocale();
        // LC_CTYPE must follow the environment, while the decimal point must stay '.'.
        const bool ok = std::string(std::localeconv()->decimal_point) == "." &&
                        std::string(std::setlocale(LC_CTYPE, nullptr)) == "C.UTF-8";
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    // A child that crashes or is killed fails WIFEXITED and so fails the test, just like a
    // non-zero status.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A program's start-up under a Russian user's environment, with the
// Russian locale on the system and without it: the C library's message
// catalogs (GTK's words read through them) answer in Russian, and in
// English once English is chosen; numbers are written and read back with
// the decimal point; a program started from it gets the user's LANGUAGE.
TEST(Text, StartUpSpeaksRussianAndKeepsTheDecimalPoint)
{
    if (!std::filesystem::exists("/usr/share/locale/ru/LC_MESSAGES/gtk30.mo"))
        GTEST_SKIP() << "GTK's catalogs are not installed";
    // This folder holds only a link to C.utf8. Pointing LOCPATH at it in the child makes
    // ru_RU.UTF-8 unavailable to the C library.
    TempDir withoutRussian;
    std::filesystem::create_directory_symlink("/usr/lib/locale/C.utf8", withoutRussian / "C.utf8");
    for (const bool russianLocale : {true, false}) {
        SCOPED_TRACE(russianLocale ? "with ru_RU.UTF-8" : "without ru_RU.UTF-8");
        std::fflush(stdout);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!russianLocale)
                ::setenv("LOCPATH", withoutRussian.path().c_str(), 1);
            ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
            ::setenv("LANGUAGE", "de", 1);
            InitProcessLocale();
            SetMessagesLanguage(UiLanguage::Russian);
            // Each check sets its own bit, so the exit status the parent reports shows which
            // checks failed. An exit status carries eight bits, so bits up to 128 fit.
            int failed = 0;
            auto check = [&](bool ok, int bit) { failed |= ok ? 0 : bit; };
            // LC_MESSAGES can become ru_RU.UTF-8 only when that locale is installed, so check 1
            // expects it exactly when russianLocale is set.
            const bool russianMessages = std::setlocale(LC_MESSAGES, nullptr) == std::string("ru_RU.UTF-8");
            check(russianMessages == russianLocale, 1);
            // The GTK catalog must answer in Russian in both rounds, even when the Russian locale
            // is absent.
            check(std::string(::dgettext("gtk30", "_Cancel")) == "_Отмена", 2);
            char text[64];
            // LC_ALL names a Russian locale, yet numbers must be written with '.'.
            std::snprintf(text, sizeof text, "%.2f|%g", 1234.5, 0.25);
            check(std::string(text) == "1234.50|0.25", 4);
            double back = 0;
            check(std::sscanf("3.75", "%lf", &back) == 1 && back == 3.75 && std::strtod("0.5", nullptr) == 0.5, 8);
            // std::to_string formats like %f: six decimals, with '.' as checked.
            check(std::to_string(2.5) == "2.500000", 16);
            // LANGUAGE=de must appear exactly once and be the only LANGUAGE entry. Choosing
            // Russian for the windows must not leak into programs this one starts.
            const auto children = ChildEnvironment();
            check(std::count(children.begin(), children.end(), "LANGUAGE=de") == 1 &&
                      std::count_if(children.begin(), children.end(),
                                     [](const std::string& e) { return e.rfind("LANGUAGE=", 0) == 0; }) == 1,
                  32);
            // The system's error texts follow the language of the windows.
            check(FormatMessage(kErrorFileNotFound) == "Не удаётся найти указанный файл.", 128);
            // Switching to English in the same process must change both the GTK catalog and the
            // error text.
            SetMessagesLanguage(UiLanguage::English);
            check(std::string(::dgettext("gtk30", "_Cancel")) == "_Cancel", 64);
            check(FormatMessage(kErrorFileNotFound) == "The system cannot find the file specified.", 128);
            ::_exit(failed);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // ASSERT rather than EXPECT, so a crash is never read as a bitmask of failed checks.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks (bits): " << WEXITSTATUS(status);
    }
}

TEST(Errors, NumbersAndTexts)
{
    TempDir dir;
    // For ENOENT the path decides the number. A missing last component gives file-not-found, while
    // a missing folder on the way ("missing/deeper") gives path-not-found.
    EXPECT_EQ(Win32ErrorFromErrno(ENOENT, (dir / "missing").string()), kErrorFileNotFound);
    EXPECT_EQ(Win32ErrorFromErrno(ENOENT, (dir / "missing/deeper").string()), kErrorPathNotFound);
    EXPECT_EQ(Win32ErrorFromErrno(EEXIST), kErrorFileExists);
    // The third argument selects the already-exists number instead of file-exists for the same
    // errno.
    EXPECT_EQ(Win32ErrorFromErrno(EEXIST, {}, true), kErrorAlreadyExists);
    EXPECT_EQ(Win32ErrorFromErrno(ENOTEMPTY), kErrorDirNotEmpty);
    // An errno with no Win32 number keeps its value in the low bits under kCustomerErrorBit, so
    // EPROTO can be recovered from the code.
    EXPECT_EQ(Win32ErrorFromErrno(EPROTO), kCustomerErrorBit | EPROTO);

    // The common failures of files in Russian, for the windows and logs
    // that speak it: each its own sentence, none left in English.
    struct Case {
        int err;
        std::string path;
        const char* russian;
    } cases[] = {
        {ENOENT, (dir / "missing").string(), "Не удаётся найти указанный файл."},
        {ENOENT, (dir / "missing/deeper").string(), "Не удаётся найти указанный путь."},
        {EACCES, {}, "Отказано в доступе."},
        {ENOSPC, {}, "Недостаточно места на диске."},
        {EROFS, {}, "Носитель защищён от записи."},
        {EEXIST, {}, "Файл существует."},
        {ENOTDIR, {}, "Не удаётся найти указанный путь."},
        {ENAMETOOLONG, {}, "Слишком длинное имя файла или расширение."},
    };
    for (const Case& c : cases) {
        const DWORD code = Win32ErrorFromErrno(c.err, c.path);
        // The strerror text in the failure message names the errno that went wrong.
        EXPECT_EQ(FormatMessage(code, UiLanguage::Russian), c.russian) << std::strerror(c.err);
        // The English text must differ, so no Russian sentence passes as an English fallback.
        EXPECT_NE(FormatMessage(code, UiLanguage::English), c.russian);
    }
    EXPECT_EQ(FormatMessage(kErrorAlreadyExists, UiLanguage::Russian),
              "Невозможно создать файл: такой файл уже существует.");
    // An errno of no Win32 number: the C library's own text, in Russian
    // where the system has the Russian locale.
    if (locale_t ru = ::newlocale(LC_ALL_MASK, "ru_RU.UTF-8", static_cast<locale_t>(nullptr))) {
        // This is checked only when newlocale finds ru_RU.UTF-8; the locale object serves only as
        // that probe and is freed right after.
        EXPECT_EQ(FormatMessage(kCustomerErrorBit | EPROTO, UiLanguage::Russian), "Ошибка протокола");
        ::freelocale(ru);
    }
    // Without a language the program's windows have not chosen: English.
    EXPECT_EQ(FormatMessage(80), "The file exists.");
    EXPECT_EQ(FormatMessage(3), "The system cannot find the path specified.");
    EXPECT_EQ(FormatMessage(kCustomerErrorBit | EPROTO), "Protocol error");
    // A number outside the table gives an empty string, not a generic text.
    EXPECT_EQ(FormatMessage(999999), "");
    EXPECT_EQ(FormatHResult(static_cast<HRESULT>(0x80070005u)), "Access is denied.");
    EXPECT_EQ(FormatHResult(static_cast<HRESULT>(0x80004005u)), "Unspecified error");
    // An HRESULT the table does not know also gives an empty string.
    EXPECT_EQ(FormatHResult(static_cast<HRESULT>(0x80041234u)), "");
    EXPECT_EQ(FileExceptionCauseFromWin32(183), 5);
    EXPECT_EQ(FileExceptionCauseFromWin32(112), 13);
    // A Win32 number outside the mapping gives cause 1.
    EXPECT_EQ(FileExceptionCauseFromWin32(12345), 1);

    // The last error belongs to the thread.
    SetLastError(42);
    DWORD other = 0;
    // The new thread starts with its own last error of 0, while the main thread keeps 42.
    std::thread([&] { other = GetLastError(); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), 42u);
}

TEST(Files, AttributesAndCreateDirectory)
{
    TempDir dir;
    // A name starting with a dot counts as hidden.
    const std::string file = dir.write(".hidden", "x").string();
    EXPECT_EQ(GetFileAttributes(file), FILE_ATTRIBUTE_HIDDEN);
    ::chmod(file.c_str(), 0444);
    EXPECT_EQ(GetFileAttributes(file), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    // An ordinary writable file gives FILE_ATTRIBUTE_NORMAL, not zero.
    EXPECT_EQ(GetFileAttributes(dir.write("plain", "x").string()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributes(dir.path().string()), FILE_ATTRIBUTE_DIRECTORY);
    // A missing path gives INVALID_FILE_ATTRIBUTES and sets the thread's last error.
    EXPECT_EQ(GetFileAttributes((dir / "none").string()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);

    EXPECT_TRUE(CreateDirectory((dir / "d").string()));
    // Creating an existing folder again fails with already-exists.
    EXPECT_FALSE(CreateDirectory((dir / "d").string()));
    EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
    // Missing parents are not created, so x/y fails with path-not-found.
    EXPECT_FALSE(CreateDirectory((dir / "x/y").string()));
    EXPECT_EQ(GetLastError(), kErrorPathNotFound);
    EXPECT_TRUE(IsEnterableDirectory((dir / "d").string()));
    EXPECT_FALSE(IsEnterableDirectory(file));
}

TEST(Folders, EnvironmentOverridesAndCreation)
{
    TempDir dir;
    ScopedEnv env;
    env.set("XDG_CONFIG_HOME", (dir / "config").string());
    env.set("WINAPI_COMMON_APPDATA", (dir / "common").string());
    // The trailing slash given here is dropped in the returned path.
    env.set("WINAPI_COMMON_DOCUMENTS", (dir / "cdocs/").string());
    env.set("WINAPI_PROGRAM_FILES", (dir / "opt").string());
    env.set("WINAPI_COMMON_PROGRAMS", (dir / "apps").string());
    env.set("XDG_DOCUMENTS_DIR", (dir / "docs").string());

    // Without the create flag a missing folder cannot be had.
    EXPECT_FALSE(GetSpecialFolder(CSIDL_APPDATA).has_value());
    // With the create flag, the folder is made and its path returned.
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA | CSIDL_FLAG_CREATE), (dir / "config").string());
    EXPECT_TRUE(isDir((dir / "config").string()));
    EXPECT_EQ(GetSpecialFolder(CSIDL_COMMON_DOCUMENTS | CSIDL_FLAG_CREATE), (dir / "cdocs").string());
    EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL | CSIDL_FLAG_CREATE), (dir / "docs").string());
    EXPECT_EQ(GetSpecialFolder(CSIDL_PROGRAM_FILES | CSIDL_FLAG_CREATE), (dir / "opt").string());
    EXPECT_EQ(GetSpecialFolder(CSIDL_COMMON_PROGRAMS | CSIDL_FLAG_CREATE), (dir / "apps").string());
    std::string out = "x";
    // The path is written into `out`, replacing the "x" it held.
    EXPECT_TRUE(SHGetSpecialFolderPath(nullptr, out, CSIDL_COMMON_APPDATA, kTrue));
    EXPECT_EQ(out, (dir / "common").string());
    // An unknown folder number fails and leaves `out` empty.
    EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, out, 99, kTrue));
    EXPECT_EQ(out, "");

    // A folder that cannot be created: a file stands in the way.
    dir.write("blocker", "x");
    // "blocker" is a file, so making a folder below it fails and no path is returned.
    env.set("XDG_CONFIG_HOME", (dir / "blocker/config").string());
    EXPECT_FALSE(GetSpecialFolder(CSIDL_APPDATA | CSIDL_FLAG_CREATE).has_value());
    // A relative setting is ignored, as XDG says.
    env.set("XDG_CONFIG_HOME", "relative/config");
    env.set("HOME", (dir / "home").string());
    // The relative setting is skipped and the folder falls back to $HOME/.config.
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA | CSIDL_FLAG_CREATE), (dir / "home/.config").string());
}

TEST(Folders, DocumentsFromUserDirs)
{
    TempDir dir;
    ScopedEnv env;
    // With these unset, only user-dirs.dirs under XDG_CONFIG_HOME decides where the documents
    // folder is.
    env.unset("XDG_DOCUMENTS_DIR");
    env.unset("SUDO_UID");
    env.unset("PKEXEC_UID");
    env.set("HOME", (dir / "home").string());
    env.set("XDG_CONFIG_HOME", (dir / "cfg").string());
    const std::string absolute = (dir / "abs/Документы").string();
    // The cases cover these rules. $HOME is expanded. Comment lines and leading spaces are
    // skipped, and an absolute value is taken as written. A relative value falls back to the home
    // folder, as does a file without the documents key.
    const struct {
        std::string line;
        std::string expected;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", (dir / "home/Docs").string()},
        {"# comment\n  XDG_DOCUMENTS_DIR=\"" + absolute + "\"\n", absolute},
        {"XDG_DOCUMENTS_DIR=\"relative\"\n", (dir / "home").string()},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", (dir / "home").string()},
    };
    for (const auto& c : cases) {
        // The file is overwritten for each case, so only that case's line is read.
        dir.write("cfg/user-dirs.dirs", c.line);
        EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL | CSIDL_FLAG_CREATE), c.expected) << c.line;
        EXPECT_TRUE(isDir(c.expected));
    }
    // No user-dirs file at all: the home folder.
    ::unlink((dir / "cfg/user-dirs.dirs").c_str());
    // The home folder exists by now, made by the first case, so it is returned even without the
    // create flag.
    EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL), (dir / "home").string());
}

TEST(Folders, SudoUserDocuments)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TempDir dir;
    ScopedEnv env;
    env.unset("XDG_DOCUMENTS_DIR");
    env.unset("PKEXEC_UID");
    // "nobody" has a home we cannot rely on; only check the user is found.
    env.set("SUDO_UID", "65534");
    auto user = GetInvokingUser();
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->uid, 65534u);
    // A SUDO_UID of 0 counts as no invoking user, and a value that is not a whole number is
    // rejected.
    env.set("SUDO_UID", "0");
    EXPECT_FALSE(GetInvokingUser().has_value());
    env.set("SUDO_UID", "12x");
    EXPECT_FALSE(GetInvokingUser().has_value());
}

TEST(Folders, SystemFolders)
{
    TempDir dir;
    ScopedEnv env;
    env.set("WINAPI_WINDIR", (dir / "win").string());
    EXPECT_EQ(GetWindowsDirectory(), (dir / "win").string());
    env.unset("WINAPI_WINDIR");
    // The defaults apply when the WINAPI_ variables are unset.
    EXPECT_EQ(GetWindowsDirectory(), "/etc");
    env.unset("WINAPI_SYSDIR");
    EXPECT_EQ(GetSystemDirectory(), "/usr/local/lib");
    env.set("TMPDIR", dir.path().string());
    // GetTempPath ends with a slash. A TMPDIR that does not exist is passed over for /tmp/.
    EXPECT_EQ(GetTempPath(), dir.path().string() + "/");
    env.set("TMPDIR", (dir / "missing").string());
    EXPECT_EQ(GetTempPath(), "/tmp/");

    // The named file is created empty in the given folder, starting with the prefix and ending in
    // ".tmp".
    auto tmp = GetTempFileName(dir.path().string(), "Del");
    ASSERT_TRUE(tmp.has_value());
    // rfind at position 0 returning 0 is a prefix test.
    EXPECT_EQ(tmp->rfind(dir.path().string() + "/Del", 0), 0u);
    EXPECT_EQ(tmp->substr(tmp->size() - 4), ".tmp");
    EXPECT_EQ(readFile(*tmp), "");
    // A missing folder gives no name and sets path-not-found.
    EXPECT_FALSE(GetTempFileName((dir / "missing").string(), "Del").has_value());
    EXPECT_EQ(GetLastError(), kErrorPathNotFound);
}

TEST(Folders, ModulesAndSystemFacts)
{
    const std::string& exe = GetModuleFileName();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    EXPECT_NE(exe.find("winapi_system_test"), std::string::npos);
    // A static in the test binary maps to the executable, and FormatHResult's address maps to the
    // shared library.
    static const int inMain = 0;
    EXPECT_EQ(GetModulePath(&inMain), exe);
    auto lib = GetModulePath(reinterpret_cast<const void*>(&FormatHResult));
    ASSERT_TRUE(lib.has_value());
    EXPECT_NE(lib->find("libplatform-winapi.so"), std::string::npos);

    const std::string host = GetComputerName();
    // The host name is cut to 15 characters, has no domain part and is upper case.
    EXPECT_LE(host.size(), 15u);
    EXPECT_EQ(host.find('.'), std::string::npos);
    EXPECT_EQ(host, Utf8Upper(host));
    EXPECT_FALSE(GetUserName().empty());
    // With 3 as the size, the name is cut to at most two bytes.
    EXPECT_LE(GetUserName(3).size(), 2u);
    // Admin means an effective uid of 0.
    EXPECT_EQ(IsUserAnAdmin(), ::geteuid() == 0 ? kTrue : kFalse);
    EXPECT_EQ(GetVersion() & 0x80000000u, 0u);
    const DWORD t = GetTickCount();
    Sleep(20);
    // Unsigned subtraction keeps the difference right even if the counter wraps between the two
    // reads.
    EXPECT_GE(GetTickCount() - t, 20u);
}

TEST(Folders, SplitPathAndKitPaths)
{
    struct {
        const char* path;
        const char* dir;
        const char* fname;
        const char* ext;
    } cases[] = {
        {"/x/y.txt", "/x/", "y", ".txt"},
        {"/x/.bashrc", "/x/", "", ".bashrc"},
        {"/x.d/name", "/x.d/", "name", ""},
        {"dorvik", "", "dorvik", ""},
        {"/a/b.tar.gz", "/a/", "b.tar", ".gz"},
        {"/dir/", "/dir/", "", ""},
    };
    // The extension starts at the last dot of the final component only. The drive is always empty,
    // a dot in a folder name does not count, and a trailing slash leaves an empty name.
    for (const auto& c : cases) {
        const auto r = SplitPath(c.path);
        EXPECT_EQ(r.drive, "") << c.path;
        EXPECT_EQ(r.dir, c.dir) << c.path;
        EXPECT_EQ(r.fname, c.fname) << c.path;
        EXPECT_EQ(r.ext, c.ext) << c.path;
    }
    // Backslashes become slashes, and %APPDIR% is kept unexpanded.
    EXPECT_EQ(FromKitPath("%APPDIR%\\Data\\a.sql"), "%APPDIR%/Data/a.sql");
    // The path comes back unchanged, space included.
    EXPECT_EQ(GetShortPathName("/a b/c"), "/a b/c");
}

TEST(Version, RecordsOfLoadedModules)
{
    auto mine = GetFileVersionInfo(GetModuleFileName());
    ASSERT_TRUE(mine.has_value());
    // The high word holds the major number and the low word the minor: 10.2 gives 0x000A0002, and
    // 8.20 gives 0x00080014.
    EXPECT_EQ(mine->ProductVersionMS(), (10u << 16) | 2u);
    EXPECT_EQ(mine->ProductVersionLS(), (8u << 16) | 20u);
    // The DMO check of the installer needs at least 7.1.
    EXPECT_GT(mine->ProductVersionMS(), 0x00070000u);
    ASSERT_NE(mine->GetString("ProductVersion"), nullptr);
    EXPECT_STREQ(mine->GetString("ProductVersion"), "10.2.8.20");
    EXPECT_STREQ(mine->GetString("CompanyName"), "Varnholt Inc");
    // An absent string gives nullptr, not an empty text.
    EXPECT_EQ(mine->GetString("NoSuchString"), nullptr);
    EXPECT_EQ(mine->translation, 0x041904B0u);

    TempDir dir;
    // A file without a record and a missing file both give no value.
    EXPECT_FALSE(GetFileVersionInfo(dir.write("other", "x").string()).has_value());
    EXPECT_FALSE(GetFileVersionInfo((dir / "none").string()).has_value());
}

TEST(Version, CompileDates)
{
    std::tm expected {};
    // 112 is 2012 - 1900. A tm_isdst of -1 lets mktime decide daylight saving, so the expected
    // value is local midnight.
    expected.tm_year = 112;
    expected.tm_mon = 4;
    expected.tm_mday = 10;
    expected.tm_isdst = -1;
    EXPECT_EQ(ParseCompileDate("May 10 2012"), std::mktime(&expected));
    // __DATE__ pads one-digit days with a space, and that form must parse.
    EXPECT_NE(ParseCompileDate("Jan  1 2020"), 0);
    EXPECT_NE(ParseCompileDate(__DATE__), 0);
    // The bad inputs are an unknown month name, a day past the month's end (Feb 30 even in the
    // leap year 2012), a missing year, trailing text and the wrong order. Each must give 0.
    for (const char* bad : {"", "Mai 10 2012", "May 32 2012", "Feb 30 2012", "May 10", "May 10 2012x", "10 May 2012"})
        EXPECT_EQ(ParseCompileDate(bad), 0) << bad;
    EXPECT_EQ(ParseCompileDate(nullptr), 0);
}

TEST(AppProfile, IniModeAndModeSwitches)
{
    TempDir dir;
    AppProfile profile;
    // Before a name is set, the profile is the executable's name plus ".INI".
    EXPECT_EQ(profile.ProfileName(), profile.ExeName() + ".INI");
    const std::string file = (dir / "app.ini").string();
    // Setting a file name selects INI mode.
    profile.SetProfileName(file);
    EXPECT_FALSE(profile.IsRegistryMode());
    EXPECT_TRUE(profile.WriteProfileString("Settings", "User", "Иван"));
    EXPECT_TRUE(profile.WriteProfileInt("Settings", "DiagrammType", -3));
    // Section and key names are matched regardless of case.
    EXPECT_EQ(profile.GetProfileString("settings", "user"), "Иван");
    // GetProfileInt returns an unsigned value, so the cast reads -3 back.
    EXPECT_EQ(static_cast<int>(profile.GetProfileInt("Settings", "DiagrammType", 0)), -3);
    EXPECT_EQ(profile.GetProfileInt("Settings", "Missing", 4), 4u);
    // Writing nullptr removes the key, so the default comes back.
    EXPECT_TRUE(profile.WriteProfileString("Settings", "User", nullptr));
    EXPECT_EQ(profile.GetProfileString("Settings", "User", "none"), "none");

    profile.SetAppTitle("Диаграммы");
    // Setting a registry key switches to registry mode, where the INI values are not seen.
    profile.SetRegistryKey("Kelm Tarnwick v10.2.8.20");
    EXPECT_TRUE(profile.IsRegistryMode());
    EXPECT_EQ(profile.GetProfileString("Settings", "DiagrammType", "d"), "d");
    // The registry store is not there yet: a write is refused, never lost silently.
    EXPECT_FALSE(profile.WriteProfileString("Settings", "User", "x"));
    EXPECT_EQ(GetLastError(), kErrorNotSupported);
    // Setting the file name again returns to INI mode, and the value written before is still
    // there.
    profile.SetProfileName(file);
    EXPECT_FALSE(profile.IsRegistryMode());
    EXPECT_EQ(static_cast<int>(profile.GetProfileInt("Settings", "DiagrammType", 0)), -3);
}
