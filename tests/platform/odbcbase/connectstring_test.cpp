// Connection strings as every ODBC layer reads, writes and masks them, and
// which engine a DBMS or driver name stands for.
#include "odbcbase/connect.h"
#include "odbcbase/connectstring.h"
#include "odbcbase/engine.h"

#include <gtest/gtest.h>

namespace {

using odbcbase::ConnectPart;
using odbcbase::SplitConnectString;

// Turns split parts into one line to compare: keys joined by " | ", the decoded value in angle
// brackets only when HasValue holds, and "!" after a part that is not well formed. So "UID=" shows
// as "UID=<>", while a bare "ODBC", or the empty part between ";;", shows as the key alone.
std::string Describe(const std::vector<ConnectPart>& parts)
{
    std::string out;
    for (const ConnectPart& part : parts) {
        if (!out.empty())
            out += " | ";
        out += part.key;
        if (part.HasValue())
            out += "=<" + part.value + ">";
        if (!part.wellFormed)
            out += "!";
    }
    return out;
}

// Each case is a text and the Describe line expected from it. Inside braces a doubled "}}" reads
// as one '}' and ';' does not end the part, so "PWD={x;y}};z}" gives the value "x;y};z". Outside
// braces only the first '=' splits, so "A=b=c" keeps "b=c". A trailing ';' adds no empty part.
TEST(ConnectString, SplitsPairsWithBracedValuesAndBlanks)
{
    const struct {
        const char* text;
        const char* parts;
    } cases[] = {
        {"DSN=a;UID=b", "DSN=<a> | UID=<b>"},
        {" DSN = a ;UID=b;", "DSN=<a> | UID=<b>"},
        {"PWD={x;y}};z};UID=u", "PWD=<x;y};z> | UID=<u>"},
        // Blanks before a braced value are skipped: the braces still hold the ';'.
        {"DSN=x;PWD= {se;cret};UID=u", "DSN=<x> | PWD=<se;cret> | UID=<u>"},
        {"DSN=x;PWD=\t{se;cret} ;UID=u", "DSN=<x> | PWD=<se;cret> | UID=<u>"},
        {"Driver={PostgreSQL Unicode};A=b=c", "Driver=<PostgreSQL Unicode> | A=<b=c>"},
        {"ODBC;DSN=x", "ODBC | DSN=<x>"},
        {"DSN=x;;UID=", "DSN=<x> |  | UID=<>"},
        // A brace left open takes the rest of the text; text behind a
        // closing brace is no part of its own.
        {"DSN=x;PWD={a;UID=u", "DSN=<x> | PWD=<a;UID=u>!"},
        {"PWD={a}b;UID=u", "PWD=<a>! | UID=<u>"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe(SplitConnectString(c.text)), c.parts) << c.text;
}

TEST(ConnectString, PartsKnowWhereTheyStandInTheText)
{
    // Part 1 runs from just after the first ';' to just before the ';' behind the braces, blanks
    // included; the braced ';' does not end it. valueBegin sits right after '=', so the value span
    // keeps its leading blank. written holds the value as it stands in the text, braces and
    // doubled brace included. The last part ends at the text's end.
    const std::string text = "DSN=x; PWD = {a}};b} ;UID=u";
    const auto parts = SplitConnectString(text);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(text.substr(parts[1].begin, parts[1].end - parts[1].begin), " PWD = {a}};b} ");
    EXPECT_EQ(text.substr(parts[1].valueBegin, parts[1].end - parts[1].valueBegin), " {a}};b} ");
    EXPECT_EQ(parts[1].written, "{a}};b}");
    EXPECT_TRUE(parts[1].braced);
    EXPECT_EQ(parts[2].end, text.size());
}

// Formatting leaves a value bare unless it needs braces, as it does here for ';', '=', '{', '}' or
// a blank at either end. When braced, each '}' is doubled and '{' is not, so "}}" becomes "{" +
// "}}}}" + "}". Each value is then put in as PWD and found again under "pwd", so the lookup
// ignores case.
TEST(ConnectString, FormattedValuesReadBackUnchanged)
{
    const struct {
        const char* value;
        const char* formatted;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a;b}c", "{a;b}}c}"},
        {"{x}", "{{x}}}"},
        {"a=b", "{a=b}"},
        {" lead", "{ lead}"},
        {"trail\t", "{trail\t}"},
        {"}}", "{}}}}}"},
        {"пароль;1", "{пароль;1}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(odbcbase::FormatConnectValue(c.value), c.formatted) << c.value;
        EXPECT_EQ(odbcbase::FindConnectValue("DSN=d;PWD=" + odbcbase::FormatConnectValue(c.value) + ";UID=u", "pwd"),
                  c.value);
    }
    EXPECT_EQ(odbcbase::FindConnectValue("DSN=d", "UID"), std::nullopt);
    // A key must match whole: "XUID" is passed over and the later "uid" is found.
    EXPECT_EQ(odbcbase::FindConnectValue("XUID=z;uid=b", "UID"), "b");
}

// Every form of password part is removed: PWD or Password in any case, braced, with a blank before
// the brace, or with a brace never closed. An unclosed brace takes the rest of the text with it,
// so "UID=u" goes too. The parts left are joined with ';' and no trailing ';' remains. HasPassword
// is true just where hiding changed the text, and an empty PWD value does not count.
TEST(ConnectString, PasswordsAreHiddenWhateverTheirForm)
{
    const struct {
        const char* text;
        const char* hidden;
    } cases[] = {
        {"DSN=a;PWD=secret;UID=b", "DSN=a;UID=b"},
        {"DSN=a;UID=b;pwd={se;cret}", "DSN=a;UID=b"},
        {"Driver={PostgreSQL Unicode};Password=secret;UID=b", "Driver={PostgreSQL Unicode};UID=b"},
        {"DSN=a;PASSWORD={x;y};PWD=z", "DSN=a"},
        {"DSN=x;PWD= {se;cret};UID=u", "DSN=x;UID=u"},
        {"PWD={a;b}};c};DSN=x", "DSN=x"},
        {"DSN=x;PWD={open;UID=u", "DSN=x"},
        {"DSN=x;UID=u", "DSN=x;UID=u"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(odbcbase::HidePassword(c.text), c.hidden) << c.text;
        EXPECT_EQ(odbcbase::HasPassword(c.text), std::string(c.text) != c.hidden) << c.text;
    }
    EXPECT_FALSE(odbcbase::HasPassword("DSN=x;PWD=;UID=u"));
}

TEST(Engine, IsToldByDbmsOrDriverName)
{
    using odbcbase::Engine;
    const struct {
        const char* name;
        Engine engine;
    } dbms[] = {
        {"PostgreSQL", Engine::PostgreSql},
        {"postgresql", Engine::PostgreSql},
        {"SQLite", Engine::Sqlite},
        {"Microsoft SQL Server", Engine::SqlServer},
        {"MySQL", Engine::Other},
        {"", Engine::Other},
    };
    // DBMS names are matched without regard to case, and an unknown or empty name is Other.
    for (const auto& c : dbms)
        EXPECT_EQ(odbcbase::EngineOfDbmsName(c.name), c.engine) << c.name;
    const struct {
        const char* name;
        Engine engine;
    } drivers[] = {
        {"PostgreSQL Unicode", Engine::PostgreSql},
        {"/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so", Engine::PostgreSql},
        {"psqlodbca.so", Engine::PostgreSql},
        {"SQLite3", Engine::Sqlite},
        {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so", Engine::Sqlite},
        {"ODBC Driver 18 for SQL Server", Engine::SqlServer},
        {"/opt/postgresql/libmyodbc.so", Engine::Other},
    };
    // A driver is known by its name or by its library file. The last case shows that a folder
    // named postgresql does not decide; only the file name does.
    for (const auto& c : drivers)
        EXPECT_EQ(odbcbase::EngineOfDriver(c.name), c.engine) << c.name;
}

} // namespace

// What the suite asks of each engine's driver goes into the connection
// string once, in one place, unless the string names a level itself.
TEST(DriverSettings, PostgreSqlTransactionsFailWholeUnlessTheStringSaysOtherwise)
{
    using odbcbase::Engine;
    const struct {
        const char* connect;
        Engine engine;
        const char* expected;
    } cases[] = {
        {"Driver={PostgreSQL Unicode};Database=k", Engine::PostgreSql,
         "Driver={PostgreSQL Unicode};Database=k;Protocol=7.4-1;"},
        {"Driver={PostgreSQL Unicode};Database=k;", Engine::PostgreSql,
         "Driver={PostgreSQL Unicode};Database=k;Protocol=7.4-1;"},
        {"Driver={PostgreSQL Unicode};protocol=7.4-2;", Engine::PostgreSql, "Driver={PostgreSQL Unicode};protocol=7.4-2;"},
        {"Driver={SQLite3};Database=/tmp/a.db;", Engine::Sqlite, "Driver={SQLite3};Database=/tmp/a.db;"},
        {"DSN=x", Engine::Other, "DSN=x"},
    };
    // Protocol=7.4-1 is added once to a PostgreSQL string, after a ';' that is put in only when
    // the string does not already end with one. A protocol key already there, in any case, leaves
    // the string as it is, and other engines are left untouched.
    for (const auto& c : cases) {
        EXPECT_EQ(odbcbase::WithDriverSettings(c.connect, c.engine), c.expected) << c.connect;
        // Only strings that name a known driver are checked for their engine.
        if (c.engine != Engine::Other)
            EXPECT_EQ(odbcbase::EngineOfConnectString(c.connect), c.engine) << c.connect;
    }
    // The engine comes from the Driver value, here a library path with another key behind it.
    EXPECT_EQ(odbcbase::EngineOfConnectString("Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so;Port=5"),
              Engine::PostgreSql);
}
