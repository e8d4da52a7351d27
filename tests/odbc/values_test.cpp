// Typed values, their conversions, the parameter arrays and the bulk column
// buffer, without a database.
#include "odbc/data/core/bulkvariant.h"
#include "odbc/data/core/conversions.h"
#include "odbc/data/core/paramarray.h"
#include "odbc/data/core/values.h"
#include "odbc/data/ui/arrayimages.h"

#include "afx/file.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <cstring>

namespace {

// kGuidText is the braced, upper-case text that the tests expect GuidToString and every
// GUID-to-text read to give for kGuid. Both must change together.
const GUID kGuid{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
const char* const kGuidText = "{12345678-9ABC-DEF0-0123-456789ABCDEF}";
// This is a strftime-style pattern. With it, the DATE value 2024-02-29 13:14:15 reads as text as
// "2024-02-29 13:14:15", which is 19 characters, matching the "19:" cell in the expected rows.
const char* const kDateFormat = "%Y-%m-%d %H:%M:%S";

// This renders one GetData result. A negative count means the read was refused, so the value is
// dropped and only "-1" is kept. Otherwise the count and the value are joined, e.g. Num(4,
// "70000") gives "4:70000".
std::string Num(long n, const std::string& v)
{
    return n < 0 ? "-1" : std::to_string(n) + ":" + v;
}

// %g keeps the cells short and exact for the test values: 1.5 gives "1.5", -2.75 gives "-2.75",
// and 5e9 gives "5e+09".
std::string Real(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Every read target of a value, each rendered as "bytes:value" or "-1".
std::vector<std::string> ReadAll(const CDBVariantEx& v)
{
    // Reads are pushed in the same order as the column list above the expected rows. Adding or
    // moving a target means changing every row there.
    std::vector<std::string> out;
    unsigned char uc = 0;
    long n = v.GetData(uc);
    out.push_back(Num(n, std::to_string(uc)));
    short s = 0;
    n = v.GetData(s);
    out.push_back(Num(n, std::to_string(s)));
    int i = 0;
    n = v.GetData(i);
    out.push_back(Num(n, std::to_string(i)));
    float f = 0;
    n = v.GetData(f);
    out.push_back(Num(n, Real(f)));
    double d = 0;
    n = v.GetData(d);
    out.push_back(Num(n, Real(d)));
    std::int64_t i64 = 0;
    n = v.GetData(i64);
    out.push_back(Num(n, std::to_string(i64)));
    TIMESTAMP_STRUCT ts{};
    n = v.GetData(ts);
    out.push_back(Num(n, std::to_string(ts.year) + "-" + std::to_string(ts.month) + "-" + std::to_string(ts.day) +
                             " " + std::to_string(ts.hour) + ":" + std::to_string(ts.minute) + ":" +
                             std::to_string(ts.second)));
    DATE_STRUCT date{};
    n = v.GetData(date);
    out.push_back(Num(n, std::to_string(date.year) + "-" + std::to_string(date.month) + "-" + std::to_string(date.day)));
    TIME_STRUCT time{};
    n = v.GetData(time);
    out.push_back(Num(n, std::to_string(time.hour) + ":" + std::to_string(time.minute) + ":" + std::to_string(time.second)));
    SYSTEMTIME st{};
    n = v.GetData(st);
    out.push_back(Num(n, std::to_string(st.wYear) + "-" + std::to_string(st.wMonth) + "-" + std::to_string(st.wDay) +
                             " dow" + std::to_string(st.wDayOfWeek)));
    GUID g{};
    n = v.GetData(g);
    out.push_back(Num(n, GuidToString(g)));
    // The string starts as "stale", and a refused read appends it after "-1". The expected "-1"
    // cells therefore also prove that a refused text read leaves the string empty.
    std::string text = "stale";
    // Precision 2 gives floating values two places as text, so the SINGLE 1.5 reads as "1.50" with
    // count 4.
    n = v.GetData(text, 2);
    out.push_back(n < 0 ? "-1" + text : Num(n, text));
    unsigned char buffer[64] = {};
    // Only the count is rendered. The STRING "42" gives 3, two characters plus the zero, because
    // the 64-byte buffer has room to spare.
    n = v.GetData(buffer, sizeof buffer);
    out.push_back(Num(n, ""));
    std::vector<std::uint8_t> bytes;
    // The vector's size is rendered. The STRING "42" yields 3 bytes, so the zero is included; the
    // BINARY {0x0A, 0xFF} yields 2.
    n = v.GetData(bytes);
    out.push_back(Num(n, std::to_string(bytes.size())));
    return out;
}

TEST(DBVariantEx, EveryStoredTypeReadAsEveryTarget)
{
    // Twelve entries, one per stored type. Entry 0 is left default-constructed, so it stays the
    // NULL type.
    std::vector<std::pair<const char*, CDBVariantEx>> values(12);
    values[0].first = "NULL";
    values[1].first = "BOOL";
    values[1].second.m_dwType = DBVT_BOOL;
    values[1].second.m_boolVal = 1;
    values[2].first = "UCHAR";
    values[2].second = static_cast<unsigned char>(200);
    values[3].first = "SHORT";
    values[3].second = static_cast<short>(-7);
    values[4].first = "LONG";
    values[4].second = 70000;
    values[5].first = "SINGLE";
    values[5].second = 1.5f;
    values[6].first = "DOUBLE";
    values[6].second = -2.75;
    values[7].first = "DATE";
    // 2024-02-29 is a Thursday, which is why the SYSTEMTIME column expects "dow4" (Sunday counting
    // as 0).
    values[7].second = TIMESTAMP_STRUCT{2024, 2, 29, 13, 14, 15, 0};
    values[7].second.m_pszDateFormat = kDateFormat;
    values[8].first = "STRING";
    values[8].second = "42";
    values[9].first = "BINARY";
    values[9].second = std::vector<std::uint8_t>{0x0A, 0xFF};
    values[10].first = "GUID";
    values[10].second = kGuid;
    values[11].first = "BIGINT";
    values[11].second = std::int64_t(5000000000);

    using Row = std::vector<std::string>;
    const std::string g = std::string("16:") + kGuidText;
    const Row x(14, "-1");
    // Worked cells: LONG 70000 into short is refused ("-1"), while into int it gives "4:70000".
    // SINGLE 1.5 into int64 is cut toward zero ("8:1"), and DOUBLE -2.75 likewise ("8:-2").
    // Floating values are refused by every narrower integer target. The text column counts
    // characters without the zero: "TRUE" gives 4 and the GUID text 38.
    const std::vector<Row> expected = {
        // uchar, short, int, float, double, int64, timestamp, date, time, systemtime, guid, text, buffer, bytes
        {"-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1"},
        {"1:1", "2:1", "4:1", "4:1", "8:1", "8:1", "-1", "-1", "-1", "-1", "-1", "4:TRUE", "-1", "-1"},
        {"1:200", "2:200", "4:200", "4:200", "8:200", "8:200", "-1", "-1", "-1", "-1", "-1", "3:200", "-1", "-1"},
        {"-1", "2:-7", "4:-7", "4:-7", "8:-7", "8:-7", "-1", "-1", "-1", "-1", "-1", "2:-7", "-1", "-1"},
        {"-1", "-1", "4:70000", "4:70000", "8:70000", "8:70000", "-1", "-1", "-1", "-1", "-1", "5:70000", "-1", "-1"},
        {"-1", "-1", "-1", "4:1.5", "8:1.5", "8:1", "-1", "-1", "-1", "-1", "-1", "4:1.50", "-1", "-1"},
        {"-1", "-1", "-1", "4:-2.75", "8:-2.75", "8:-2", "-1", "-1", "-1", "-1", "-1", "5:-2.75", "-1", "-1"},
        {"-1", "-1", "-1", "-1", "-1", "-1", "16:2024-2-29 13:14:15", "6:2024-2-29", "6:13:14:15",
         "16:2024-2-29 dow4", "-1", "19:2024-02-29 13:14:15", "-1", "-1"},
        {"-1", "2:42", "4:42", "4:42", "8:42", "8:42", "-1", "-1", "-1", "-1", "-1", "2:42", "3:", "3:3"},
        {"-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "6:0x0aff", "2:", "2:2"},
        {"-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", g, std::string("38:") + kGuidText, "-1", "-1"},
        // A 64-bit value that does not fit 16 or 32 bits is refused, not cut.
        {"-1", "-1", "-1", "4:5e+09", "8:5e+09", "8:5000000000", "-1", "-1", "-1", "-1", "-1", "10:5000000000",
         "-1", "-1"},
    };
    // The type name is streamed only so that a failing row says which stored type it was.
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(ReadAll(values[i].second), expected[i]) << values[i].first;
    (void)x;
}

// Writes one input into a value of each type; renders the stored value.
template <class T>
std::vector<std::string> WriteAll(const T& input)
{
    std::vector<std::string> out;
    // This is the eleven types in the same order as the columns of the expected rows in the next
    // test.
    for (DWORD type : {DWORD(DBVT_BOOL), DWORD(DBVT_UCHAR), DWORD(DBVT_SHORT), DWORD(DBVT_LONG), DWORD(DBVT_SINGLE),
                       DWORD(DBVT_DOUBLE), DWORD(DBVT_DATE), DWORD(DBVT_STRING), DWORD(DBVT_BINARY), DWORD(DBVT_GUID),
                       DWORD(DBVT_BIGINT)}) {
        // A fresh value per type means no earlier write can leak into the next column.
        CDBVariantEx v;
        switch (type) {
        case DBVT_BOOL:
            v.m_dwType = DBVT_BOOL;
            v.m_boolVal = 0;
            break;
        case DBVT_UCHAR: v = static_cast<unsigned char>(0); break;
        case DBVT_SHORT: v = static_cast<short>(0); break;
        case DBVT_LONG: v = 0; break;
        case DBVT_SINGLE: v = 0.0f; break;
        case DBVT_DOUBLE: v = 0.0; break;
        // This seed date and time show which parts a partial write keeps: a DATE_STRUCT write
        // keeps 10:20:30, and a TIME_STRUCT write keeps 2000-01-01.
        case DBVT_DATE: v = TIMESTAMP_STRUCT{2000, 1, 1, 10, 20, 30, 0}; break;
        case DBVT_STRING: v = ""; break;
        case DBVT_BINARY: v = std::vector<std::uint8_t>{}; break;
        case DBVT_GUID: v = GUID{}; break;
        case DBVT_BIGINT: v = std::int64_t(0); break;
        }
        // The pattern is set on every value so the DATE column renders in the same "YYYY-MM-DD
        // HH:MM:SS" form as the expectations.
        v.m_pszDateFormat = kDateFormat;
        // The copy is rendered before the write, so a refused write can be compared with the value
        // as it was.
        CDBVariantEx before(v);
        std::string stored, original;
        before.GetData(original, 2);
        // PutData reports refusal with false. The value must then read exactly as before, and the
        // cell becomes "no".
        if (!v.PutData(input)) {
            v.GetData(stored, 2);
            EXPECT_EQ(stored, original) << "a refused write changed the value";
            out.push_back("no");
        } else {
            v.GetData(stored, 2);
            out.push_back(stored);
        }
        // A write converts into the value's existing type, so the type code never changes, whether
        // the write is accepted or refused.
        EXPECT_EQ(v.m_dwType, type);
    }
    return out;
}

TEST(DBVariantEx, EveryInputWrittenIntoEveryType)
{
    using Row = std::vector<std::string>;
    const std::string no = "no";
    // BOOL, UCHAR, SHORT, LONG, SINGLE, DOUBLE, DATE, STRING, BINARY, GUID, BIGINT
    EXPECT_EQ(WriteAll(static_cast<unsigned char>(200)),
              (Row{"TRUE", "200", "200", "200", "200.00", "200.00", no, "200", no, no, "200"}));
    // -7 is refused by UCHAR because a negative number does not fit an unsigned byte, but every
    // signed target takes it.
    EXPECT_EQ(WriteAll(static_cast<short>(-7)),
              (Row{"TRUE", no, "-7", "-7", "-7.00", "-7.00", no, "-7", no, no, "-7"}));
    // 70000 does not fit 16 bits: refused rather than stored as 4464.
    EXPECT_EQ(WriteAll(70000), (Row{"TRUE", no, no, "70000", "70000.00", "70000.00", no, "70000", no, no, "70000"}));
    // Floating input is cut toward zero for integer types: 2.9 becomes 2. As text it gets six
    // places ("2.900000"), unlike the two places the SINGLE and DOUBLE columns show at precision
    // 2.
    EXPECT_EQ(WriteAll(2.9f), (Row{"TRUE", no, "2", "2", "2.90", "2.90", no, "2.900000", no, no, "2"}));
    EXPECT_EQ(WriteAll(-2.9), (Row{"TRUE", no, "-2", "-2", "-2.90", "-2.90", no, "-2.900000", no, no, "-2"}));
    // 5000000000 fits only BIGINT and text. LONG, SINGLE and DOUBLE refuse it, while BOOL still
    // reads it as TRUE.
    EXPECT_EQ(WriteAll(std::int64_t(5000000000)),
              (Row{"TRUE", no, no, no, no, no, no, "5000000000", no, no, "5000000000"}));
    // Only DATE accepts date parts. The stored time 10:20:30 from the seed survives a DATE_STRUCT
    // write.
    EXPECT_EQ(WriteAll(DATE_STRUCT{2024, 2, 29}), (Row{no, no, no, no, no, no, "2024-02-29 10:20:30", no, no, no, no}));
    EXPECT_EQ(WriteAll(TIME_STRUCT{13, 14, 15}), (Row{no, no, no, no, no, no, "2000-01-01 13:14:15", no, no, no, no}));
    EXPECT_EQ(WriteAll(TIMESTAMP_STRUCT{2024, 2, 29, 13, 14, 15, 0}),
              (Row{no, no, no, no, no, no, "2024-02-29 13:14:15", no, no, no, no}));
    // SYSTEMTIME fields run year, month, day of week, day, hour, minute, second, milliseconds. The
    // 4 here is the weekday, and the 999 milliseconds do not appear in the rendered text.
    EXPECT_EQ(WriteAll(SYSTEMTIME{2024, 2, 4, 29, 13, 14, 15, 999}),
              (Row{no, no, no, no, no, no, "2024-02-29 13:14:15", no, no, no, no}));
    // "0x10" is read as hexadecimal 16 by the numeric types. BOOL gets FALSE because only "TRUE"
    // or "true" give 1. BINARY stores the five bytes of the text, including its zero.
    EXPECT_EQ(WriteAll(static_cast<const char*>("0x10")),
              (Row{"FALSE", "16", "16", "16", "16.00", "16.00", no, "0x10", "0x3078313000", no, "0"}));
    // Bytes written into STRING become the characters "hi". BINARY stores them as they are, and
    // renders them in hex.
    EXPECT_EQ(WriteAll(std::vector<std::uint8_t>{'h', 'i'}), (Row{no, no, no, no, no, no, no, "hi", "0x6869", no, no}));
    // A GUID is accepted only by STRING and GUID, and both render it as the braced text.
    EXPECT_EQ(WriteAll(kGuid), (Row{no, no, no, no, no, no, no, kGuidText, no, kGuidText, no}));
}

TEST(DBVariantEx, TextIntoIntegersAndBooleans)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // Digits alone read as decimal, and hex letters or a 0x prefix read as hexadecimal.
    // Surrounding blanks are skipped, and empty or null text stores 0. Trailing junk, a bare "0x",
    // or a number beyond int's range is refused.
    const Case cases[] = {
        {"0x10", true, 16}, {"10", true, 10},   {"ff", true, 255}, {"1F", true, 31}, {"-5", true, -5},
        {" 12 ", true, 12}, {"", true, 0},      {nullptr, true, 0}, {"10 abc", false, 0}, {"12z", false, 0},
        {"0x", false, 0},   {"99999999999", false, 0},
    };
    for (const Case& c : cases) {
        CDBVariantEx v;
        // Starting at 123 makes a refused write visible: the value must still read 123 afterwards.
        v = 123;
        EXPECT_EQ(v.PutData(c.text), c.ok) << (c.text ? c.text : "(null)");
        int out = 0;
        v.GetData(out);
        EXPECT_EQ(out, c.ok ? c.value : 123) << (c.text ? c.text : "(null)");
    }
    // Only "TRUE" or "true" give 1. Any other text, and null, store 0, and each such write is
    // accepted. Starting at 5 shows that a 0 really was written.
    for (auto [text, value] : {std::pair<const char*, int>{"TRUE", 1}, {"true", 1}, {"yes", 0}, {nullptr, 0}}) {
        CDBVariantEx v;
        v.m_dwType = DBVT_BOOL;
        v.m_boolVal = 5;
        EXPECT_TRUE(v.PutData(text));
        EXPECT_EQ(v.m_boolVal, value);
    }
    CDBVariantEx date;
    date = TIMESTAMP_STRUCT{2000, 1, 1, 0, 0, 0, 0};
    // Text that parses as a date replaces the stored timestamp; text that does not is refused and
    // leaves the previous write in place.
    EXPECT_TRUE(date.PutData("2024-02-29 13:14:15"));
    EXPECT_FALSE(date.PutData("not a date"));
    TIMESTAMP_STRUCT ts{};
    date.GetData(ts);
    EXPECT_EQ(ts.day, 29);
    EXPECT_EQ(ts.second, 15);
}

TEST(DBVariantEx, NullOwnedTakesTheInputTypeAttachedNullRefuses)
{
    CDBVariantEx owned;
    // A NULL value that owns its storage takes the input's type, here becoming a STRING.
    EXPECT_TRUE(owned.PutData("text"));
    EXPECT_EQ(owned.m_dwType, DBVT_STRING);
    CDBVariantEx attached;
    attached.m_bAttached = true;
    int storage = 0;
    attached.m_pv = &storage;
    // An attached NULL value refuses the write and stays NULL rather than changing the type of
    // storage it points at.
    EXPECT_FALSE(attached.PutData("text"));
    EXPECT_EQ(attached.m_dwType, DBVT_NULL);
    // Single precision read as text with a negative precision gives two places.
    CDBVariantEx single;
    single = 1.5f;
    std::string text;
    // A negative precision falls back to two places. The result 4 is the length of "1.50".
    EXPECT_EQ(single.GetData(text, -1), 4);
    EXPECT_EQ(text, "1.50");
    // Codes 10 to 14 convert to nothing.
    CDBVariantEx odd;
    // Code 12 lies in the 10 to 14 range that converts to nothing, so both the read and the write
    // fail.
    odd.m_dwType = 12;
    EXPECT_EQ(odd.GetData(text, 2), -1);
    EXPECT_FALSE(odd.PutData(1));
    odd.m_dwType = DBVT_NULL;
}

TEST(DBVariantEx, AttachedStorageIsWrittenSharedAndNeverFreed)
{
    LONG number = 5;
    CDBVariantEx v;
    // Writes now go straight into the caller's LONG, converted to its type: a short -3 is stored
    // as the LONG -3.
    v.Attach(DBVT_LONG, &number);
    EXPECT_TRUE(v.PutData(static_cast<short>(-3)));
    EXPECT_EQ(number, -3);
    // The copy stays attached to the same storage, so writing 8 through it changes the caller's
    // variable too.
    CDBVariantEx copy(v);
    EXPECT_TRUE(copy.m_bAttached);
    copy.PutData(8);
    EXPECT_EQ(number, 8);
    // Clear detaches without freeing or zeroing the caller's storage, so the variable still holds
    // 8.
    v.Clear();
    EXPECT_FALSE(v.m_bAttached);
    EXPECT_EQ(number, 8);

    // A raw character buffer of n bytes takes n - 2 characters, never half of one.
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    CDBVariantEx raw;
    // For an 8-byte buffer, "abcdefghij" yields "abcdef" (6 characters = 8 - 2). The last byte is
    // zero, and the indicator becomes SQL_NTS.
    raw.Attach(DBVT_STRING, buffer, sizeof buffer);
    EXPECT_TRUE(raw.PutData("abcdefghij"));
    EXPECT_STREQ(buffer, "abcdef");
    EXPECT_EQ(buffer[7], 0);
    EXPECT_EQ(raw.m_nLength, SQL_NTS);
    // The 8-byte text has room for only 6 bytes, so exactly three whole two-byte letters are
    // stored and no letter is split.
    EXPECT_TRUE(raw.PutData("\xD0\xB6\xD0\xB6\xD0\xB6\xD0\xB6")); // four two-byte letters
    EXPECT_STREQ(buffer, "\xD0\xB6\xD0\xB6\xD0\xB6");

    // A raw byte buffer: at most its length; a null text sets the indicator to 0.
    unsigned char bytes[3] = {};
    CDBVariantEx bin;
    bin.Attach(DBVT_BINARY, bytes, sizeof bytes);
    // The indicator set to 3 gives the byte limit for the attached 3-byte buffer: "abcdef" is cut
    // to "abc".
    bin.m_nLength = 3;
    EXPECT_TRUE(bin.PutData("abcdef"));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "abc");
    // A null text is accepted and sets the indicator to 0 instead of writing bytes.
    EXPECT_TRUE(bin.PutData(static_cast<const char*>(nullptr)));
    EXPECT_EQ(bin.m_nLength, 0);
}

TEST(DBVariantEx, BufferReadsAndOwnedCopies)
{
    CDBVariantEx v;
    v = "abcdef";
    unsigned char buffer[5];
    // With five bytes, the buffer takes four characters plus the zero, and the count excludes the
    // zero.
    EXPECT_EQ(v.GetData(buffer, 5), 4);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "abcd");
    // A null buffer of size 0 returns 7, the room the whole text needs: six characters plus the
    // zero.
    EXPECT_EQ(v.GetData(static_cast<unsigned char*>(nullptr), 0), 7);

    // Copies of owned values never share storage; ASan checks each is freed once.
    auto first = std::make_unique<CDBFieldValue>();
    first->m_value = "owned text";
    first->m_info.m_strName = "col";
    // The copy constructor and the assignment each give the new value its own string. Resetting
    // the first two must leave the third readable.
    auto second = std::make_unique<CDBFieldValue>(*first);
    CDBFieldValue third;
    third = *second;
    EXPECT_NE(first->m_value.m_pstring, second->m_value.m_pstring);
    first.reset();
    second.reset();
    EXPECT_EQ(*third.m_value.m_pstring, "owned text");

    CDBTypedPtrArrayEx<CDBFieldValue*> array;
    array.Add(new CDBFieldValue);
    // Add takes either a raw pointer or a unique_ptr. RemoveAll empties the array, and the objects
    // are freed under ASan's watch.
    array.Add(std::make_unique<CDBFieldValue>());
    EXPECT_EQ(array.GetSize(), 2);
    array.RemoveAll();
    EXPECT_EQ(array.GetSize(), 0);
}

// A text read into a caller's buffer: always ended with a zero inside the
// buffer, never cut inside a character; the result counts what was copied
// (with the zero when the buffer had room to spare). The value and the bulk
// column buffer read alike.
TEST(DBVariantEx, TextIntoABufferIsEndedAndCounted)
{
    const struct {
        const char* text;
        unsigned long size;
        long result;
        const char* copied;
    } cases[] = {
        {"abcdef", 5, 4, "abcd"},
        {"abcd", 5, 4, "abcd"},
        {"abc", 5, 4, "abc"},
        {"", 1, 0, ""},
        {"", 2, 1, ""},
        {"\xD0\xAF\xD1\x8F", 4, 2, "\xD0\xAF"},
    };
    CDBBulkVariant bulk;
    // This is one row with a 16-byte slot, large enough for every case's text.
    bulk.Allocate(DBVT_STRING, 1, 16);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " into " << c.size);
        CDBVariantEx v;
        v = c.text;
        ASSERT_TRUE(bulk.PutData(0, c.text));
        for (int reader = 0; reader < 2; ++reader) {
            unsigned char buffer[8];
            std::memset(buffer, 'x', sizeof buffer);
            // Reader 0 is the value and reader 1 the bulk row. Both must give the same count and
            // copy.
            EXPECT_EQ(reader == 0 ? v.GetData(buffer, c.size) : bulk.GetData(0, buffer, c.size), c.result) << reader;
            EXPECT_STREQ(reinterpret_cast<char*>(buffer), c.copied) << reader;
            // Every buffer is 8 bytes and the largest size is 5, so buffer[size] is inside the
            // array and must still be 'x'.
            EXPECT_EQ(buffer[c.size], 'x') << "nothing written past the buffer";
        }
    }
}

TEST(DBVariantEx, FilesInAndOut)
{
    CMemFile file;
    // The file holds an embedded zero after "abc". After Write its position is at the end, yet
    // both writes below take the content from the start.
    file.Write("abc\0def", 7);
    CDBVariantEx text;
    text = "";
    // A text write stops at the first zero, giving "abc". The binary write that follows takes all
    // 7 bytes.
    EXPECT_TRUE(text.PutData(file));
    EXPECT_EQ(*text.m_pstring, "abc");
    CDBVariantEx bytes;
    bytes = std::vector<std::uint8_t>{};
    EXPECT_TRUE(bytes.PutData(file));
    EXPECT_EQ(bytes.m_pbinary->size(), 7u);
    CMemFile out;
    // The 4 is the three characters plus the zero, and the file grows by the same 4 bytes.
    EXPECT_EQ(text.GetData(out), 4); // the text and its terminating zero
    EXPECT_EQ(out.GetLength(), 4u);

    // The bulk column buffer takes a file whole, wherever its position is.
    CDBBulkVariant texts;
    texts.Allocate(DBVT_STRING, 2, 16);
    ASSERT_TRUE(texts.PutData(1, file));
    std::string got;
    // Precision -1 reads the row's text. The count 3 is its length without the zero.
    EXPECT_EQ(texts.GetData(1, got, -1), 3);
    EXPECT_EQ(got, "abc");
    CDBBulkVariant blobs;
    blobs.Allocate(DBVT_BINARY, 1, 16);
    ASSERT_TRUE(blobs.PutData(0, file));
    std::vector<std::uint8_t> raw;
    EXPECT_EQ(blobs.GetData(0, raw), 7);
    EXPECT_EQ(std::string(raw.begin(), raw.end()), std::string("abc\0def", 7));
    CDBBulkVariant numbers;
    numbers.Allocate(DBVT_LONG, 1);
    // A numeric column refuses file content.
    EXPECT_FALSE(numbers.PutData(0, file));
}

TEST(Records, ParamInfoNamesAndFieldInfoInit)
{
    // A null or empty name falls back to "PARAM_" followed by the index given.
    EXPECT_EQ(CODBCParamInfoEx(nullptr, 3).m_strName, "PARAM_3");
    EXPECT_EQ(CODBCParamInfoEx("", 2).m_strName, "PARAM_2");
    // The precision comes from the fourth argument (40) and the scale from the last (2).
    CODBCParamInfoEx info("p", SQL_C_CHAR, SQL_VARCHAR, 40, 0, SQL_PARAM_INPUT, 2);
    EXPECT_EQ(info.m_strName, "p");
    EXPECT_EQ(info.m_nPrecision, 40u);
    EXPECT_EQ(info.m_nScale, 2);
    CODBCFieldInfo base;
    base.m_strName = "n";
    base.m_nSQLType = SQL_INTEGER;
    base.m_nPrecision = 10;
    CODBCFieldInfoEx ex;
    ex.m_strLabel = "old";
    ex.m_bAutoIncrement = true;
    // InitFromInfo copies the base fields and resets the extended ones: the earlier label is
    // emptied and the auto-increment flag cleared.
    ex.InitFromInfo(base);
    EXPECT_EQ(ex.m_strName, "n");
    EXPECT_EQ(ex.m_nPrecision, 10u);
    EXPECT_TRUE(ex.m_strLabel.empty());
    EXPECT_FALSE(ex.m_bAutoIncrement);
}

TEST(Conversions, CalendarDifferences)
{
    // This counts days before the date within its year. March 1 gives 31 + 28 = 59 in 2023 and 60
    // in leap 2024. December 31 gives 365 in 2024 and 364 in 2023.
    EXPECT_EQ(DaysFromBeginYear(DATE_STRUCT{2023, 3, 1}), 59);
    EXPECT_EQ(DaysFromBeginYear(DATE_STRUCT{2024, 3, 1}), 60);
    EXPECT_EQ(DaysFromBeginYear(DATE_STRUCT{2024, 12, 31}), 365);
    EXPECT_EQ(DaysFromBeginYear(SYSTEMTIME{2023, 12, 0, 31, 23, 59, 59, 0}), 364);
    // DiffInDay counts whole elapsed days, truncated. A date counts as midnight: 2024-03-01 23:00
    // minus 2024-02-28 is 2 days 23 hours, so 2. Eighteen hours give 0.
    EXPECT_EQ(DiffInDay(DATE_STRUCT{2024, 3, 1}, DATE_STRUCT{2024, 2, 28}), 2);
    EXPECT_EQ(DiffInDay(TIMESTAMP_STRUCT{2024, 3, 1, 23, 0, 0, 0}, DATE_STRUCT{2024, 2, 28}), 2);
    EXPECT_EQ(DiffInDay(SYSTEMTIME{2024, 3, 0, 2, 6, 0, 0, 0}, SYSTEMTIME{2024, 3, 0, 1, 12, 0, 0, 0}), 0);
    // The gap from 10:04:00 to 10:05:59 is 119 seconds, which truncates to 1 minute. The sign
    // follows the argument order: first minus second.
    EXPECT_EQ(DiffInMin(TIME_STRUCT{10, 5, 59}, TIME_STRUCT{10, 4, 0}), 1);
    EXPECT_EQ(DiffInSec(TIME_STRUCT{10, 5, 59}, TIME_STRUCT{10, 4, 0}), 119);
    TIMESTAMP_STRUCT a{2024, 2, 28, 12, 0, 0, 0}, b{2024, 2, 29, 12, 0, 0, 0};
    EXPECT_EQ(DiffInSec(b, a), 86400);
    EXPECT_EQ(DiffInSec(a, b), -86400);
    EXPECT_EQ(DiffInMin(b, a), 1440);
    SYSTEMTIME st{};
    // The copy fills in the weekday (Thursday is 4, counting from Sunday as 0). ODBC's fraction
    // counts billionths, so 999 of them become 0 milliseconds.
    CopyDateTime(st, TIMESTAMP_STRUCT{2024, 2, 29, 13, 14, 15, 999});
    EXPECT_EQ(st.wDayOfWeek, 4); // Thursday
    EXPECT_EQ(st.wMilliseconds, 0);
    TIMESTAMP_STRUCT ts{1999, 1, 1, 1, 2, 3, 77};
    // Copying a date into a timestamp replaces the date only: hour 1 survives, but the fraction is
    // cleared.
    CopyDateTime(ts, DATE_STRUCT{2024, 2, 29});
    EXPECT_EQ(ts.hour, 1);
    EXPECT_EQ(ts.fraction, 0u);
    std::string text;
    EXPECT_TRUE(DateTimeToString(TIMESTAMP_STRUCT{2024, 2, 29, 13, 14, 15, 0}, text, false, true));
    EXPECT_EQ(text, "02/29/2024 13:14:15");
    // 2023 has no February 29, so the conversion reports failure.
    EXPECT_FALSE(DateToString(DATE_STRUCT{2023, 2, 29}, text, false, true));
    // The short date keeps the century: the C locale's own has two digits.
    std::string older;
    // A year two centuries apart with the same month and day would be confused if only two digits
    // were kept.
    EXPECT_TRUE(DateToString(DATE_STRUCT{1924, 2, 29}, older, false, true));
    EXPECT_TRUE(DateToString(DATE_STRUCT{2024, 2, 29}, text, false, true));
    EXPECT_EQ(older, "02/29/1924");
    EXPECT_EQ(text, "02/29/2024");
}

// A date value read as text with a pattern names its weekday and day of the
// year as the calendar has them.
TEST(Conversions, DatePatternsKnowTheWeekdayAndDayOfYear)
{
    // %j is the day of the year counted from 001. February 29, 2024 is 31 + 29 = 060, and December
    // 31, 2023 is 365.
    const struct {
        TIMESTAMP_STRUCT ts;
        const char* text;
    } cases[] = {
        {{2024, 2, 29, 0, 0, 0, 0}, "Thursday 060 Feb"},
        {{2023, 12, 31, 0, 0, 0, 0}, "Sunday 365 Dec"},
        {{1900, 1, 1, 0, 0, 0, 0}, "Monday 001 Jan"},
    };
    for (const auto& c : cases) {
        CDBVariantEx v;
        v = c.ts;
        v.m_pszDateFormat = "%A %j %b";
        std::string text;
        v.GetData(text, -1);
        EXPECT_EQ(text, c.text);
    }
}

TEST(Conversions, HexTextBothWays)
{
    std::string text;
    const unsigned char bytes[] = {0x0A, 0xFF};
    // The output is lower-case with a "0x" prefix, and zero bytes still give the bare prefix.
    ByteToString(bytes, 2, text);
    EXPECT_EQ(text, "0x0aff");
    ByteToString(bytes, 0, text);
    EXPECT_EQ(text, "0x");
    std::vector<std::uint8_t> out{0x01};
    // StringToByte appends to the vector, so the 0x01 already there stays first.
    StringToByte("0x0aff", out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x01, 0x0A, 0xFF}));
    out.clear();
    // Digits pair from the left, and a lone last digit forms a byte of its own: "abc" gives 0xAB,
    // 0x0C.
    StringToByte("abc", out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xAB, 0x0C}));
    out.clear();
    // The test expects "x10zz" to give 0x10 followed by 0x00, so invalid digits do not stop the
    // conversion.
    StringToByte("x10zz", out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x10, 0x00}));
}

std::vector<std::uint8_t> Bitmap2x2()
{
    // 24 bits a pixel, rows of 8 bytes (6 + 2 padding), bottom-up.
    std::vector<std::uint8_t> bmp(54 + 16, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The file is 54 + 16 = 70 bytes, which fits the low byte of the size field.
    bmp[2] = static_cast<std::uint8_t>(bmp.size());
    bmp[10] = 99; // a wrong offset: the reader computes its own
    // The 40-byte info header follows. Width and height are 2 at offsets 18 and 22, one plane is
    // at 26, and 24 bits a pixel is at 28. A positive height means rows are stored bottom-up.
    bmp[14] = 40;
    bmp[18] = 2;
    bmp[22] = 2;
    bmp[26] = 1;
    bmp[28] = 24;
    // bottom row: blue, green; top row: red, white (BGR order)
    const std::uint8_t pixels[] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};
    std::copy(std::begin(pixels), std::end(pixels), bmp.begin() + 54);
    return bmp;
}

TEST(Conversions, BitmapReaderChecksEverySize)
{
    wxImage image = GetBitmapFromArray(Bitmap2x2());
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.GetHeight(), 2);
    // Red at the top-left and blue at the bottom-left show that the bottom-up rows were flipped
    // into top-down order.
    EXPECT_EQ(image.GetRed(0, 0), 255); // top left is red
    EXPECT_EQ(image.GetBlue(0, 1), 255);

    std::vector<std::uint8_t> notBm = Bitmap2x2();
    notBm[0] = 'X';
    EXPECT_FALSE(GetBitmapFromArray(notBm).IsOk());
    std::vector<std::uint8_t> shortBits = Bitmap2x2();
    // One byte short of the 16 pixel bytes must be refused, not read past.
    shortBits.resize(shortBits.size() - 1);
    EXPECT_FALSE(GetBitmapFromArray(shortBits).IsOk());
    std::vector<std::uint8_t> huge = Bitmap2x2();
    // The width becomes 0x7FFFFFFF, whose rows could never fit in the file.
    huge[18] = 0xFF;
    huge[19] = 0xFF;
    huge[20] = 0xFF;
    huge[21] = 0x7F;
    EXPECT_FALSE(GetBitmapFromArray(huge).IsOk());
    std::vector<std::uint8_t> manyColours = Bitmap2x2();
    // The colours-used field at offset 46 becomes 0x7F0000FF, far more than the file can hold.
    manyColours[46] = 0xFF;
    manyColours[49] = 0x7F;
    EXPECT_FALSE(GetBitmapFromArray(manyColours).IsOk());
    EXPECT_FALSE(GetBitmapFromArray({'B', 'M'}).IsOk());
}

std::vector<std::uint8_t> IconWithPng()
{
    wxImage image(3, 2);
    image.SetRGB(0, 0, 10, 20, 30);
    wxMemoryOutputStream stream;
    wxPNGHandler encoder;
    EXPECT_TRUE(encoder.SaveFile(&image, stream, false));
    std::vector<std::uint8_t> png(stream.GetLength());
    stream.CopyTo(png.data(), png.size());
    // The file has a 6-byte header with type 1 and one image, then one 16-byte entry: width 3,
    // height 2, one plane, 32 bits. The PNG's size goes at offset 14 and its offset, 22, at 18,
    // both little-endian, so the PNG follows the entry directly.
    std::vector<std::uint8_t> ico(6 + 16, 0);
    ico[2] = 1;
    ico[4] = 1;
    ico[6] = 3;
    ico[7] = 2;
    ico[10] = 1;
    ico[12] = 32;
    std::uint32_t size = static_cast<std::uint32_t>(png.size());
    for (int i = 0; i < 4; ++i) {
        ico[14 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        ico[18 + i] = static_cast<std::uint8_t>(22u >> (8 * i));
    }
    ico.insert(ico.end(), png.begin(), png.end());
    return ico;
}

TEST(Conversions, IconReaderChecksEverySize)
{
    std::vector<std::uint8_t> ico = IconWithPng();
    wxImage image = GetFromArrayIcon(ico);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_EQ(image.GetRed(0, 0), 10);

    std::vector<std::uint8_t> noOffset = ico;
    // An offset of 0 points into the header itself and must be refused.
    std::fill(noOffset.begin() + 18, noOffset.begin() + 22, 0);
    EXPECT_FALSE(GetFromArrayIcon(noOffset).IsOk());
    std::vector<std::uint8_t> cut = ico;
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(GetFromArrayIcon(cut).IsOk());
    std::vector<std::uint8_t> farOffset = ico;
    // Setting the top byte of the offset puts the image far beyond the file's end.
    farOffset[21] = 0x80;
    EXPECT_FALSE(GetFromArrayIcon(farOffset).IsOk());
    EXPECT_FALSE(GetFromArrayIcon({0, 0, 1, 0}).IsOk());
}

TEST(Conversions, ImageReadersSurviveDamagedBytes)
{
    // Deterministic damage of valid files; AddressSanitizer watches every read.
    std::uint32_t seed = 12345;
    // This is a fixed-seed linear congruential step, so every run damages the files identically
    // and any failure can be repeated.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    auto u32 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
        return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
    };
    const std::vector<std::uint8_t> originals[] = {Bitmap2x2(), IconWithPng()};
    for (const auto& original : originals) {
        // The bitmap is told apart from the icon by its address as the first element of the array.
        const bool bitmap = &original == &originals[0];
        int read = 0, refused = 0;
        for (int round = 0; round < 300; ++round) {
            std::vector<std::uint8_t> bytes = original;
            // One to four bytes among the first 64 are overwritten, which keeps the damage in the
            // headers and directory entry.
            for (int hits = 1 + next() % 4; hits > 0; --hits)
                bytes[(next() >> 8) % std::min<std::size_t>(bytes.size(), 64)] = static_cast<std::uint8_t>(next() >> 16);
            // One round in three also cuts the file to a random shorter length, possibly to
            // nothing.
            if (next() % 3 == 0)
                bytes.resize((next() >> 8) % bytes.size());
            const wxImage image = bitmap ? GetBitmapFromArray(bytes) : GetFromArrayIcon(bytes);
            // The other reader meets the same bytes, and refuses them.
            EXPECT_FALSE((bitmap ? GetFromArrayIcon(bytes) : GetBitmapFromArray(bytes)).IsOk()) << round;
            if (!image.IsOk()) {
                ++refused;
                continue;
            }
            ++read;
            if (bitmap) {
                // An image of the header's size, whose pixel rows the bytes hold.
                const auto height = static_cast<std::int32_t>(u32(bytes, 22));
                const std::uint64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
                // The row stride is width × bits rounded up to a multiple of 4 bytes. For the
                // 2-pixel, 24-bit original, (48 + 31) / 32 × 4 = 8. All rows must fit after the
                // 54-byte header.
                const std::uint64_t stride = (u32(bytes, 18) * std::uint64_t{bytes[28] | bytes[29] << 8} + 31) / 32 * 4;
                EXPECT_EQ(static_cast<std::uint64_t>(image.GetWidth()), u32(bytes, 18)) << round;
                EXPECT_EQ(static_cast<std::uint64_t>(image.GetHeight()), rows) << round;
                EXPECT_LE(stride * rows, bytes.size() - 54) << round;
            } else {
                // The one image the icon holds, whole, or none.
                EXPECT_EQ(image.GetWidth(), 3) << round;
                EXPECT_EQ(image.GetHeight(), 2) << round;
                EXPECT_EQ(image.GetRed(0, 0), 10) << round;
            }
        }
        // The damage tried both roads.
        EXPECT_GT(read, 0) << bitmap;
        EXPECT_GT(refused, 0) << bitmap;
    }
}

TEST(Conversions, ByteArrayAdoptsAndReleasesBuffers)
{
    CByteArrayEx array;
    array.SetSize(3);
    auto* buffer = new unsigned char[10]{1, 2, 3, 4};
    // Attaching replaces the three elements set earlier: the size becomes 4 and the capacity 10.
    array.AttachBuffer(buffer, 4, 10);
    EXPECT_EQ(array.GetSize(), 4);
    EXPECT_EQ(array.GetBufferSize(), 10);
    EXPECT_EQ(array.ToVector(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // Detaching hands the buffer back and empties the array, so the caller must free it.
    unsigned char* back = array.DetachBuffer();
    EXPECT_EQ(back, buffer);
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.GetBufferSize(), 0);
    delete[] back;
    auto small = std::make_unique<unsigned char[]>(2);
    // A capacity smaller than the size is refused with invalid_argument.
    EXPECT_THROW(array.AttachBuffer(small.get(), 4, 2), std::invalid_argument);
}

TEST(ArrayPointParam, DescriptionsAndLengthArrays)
{
    const std::uint32_t sets = 10;
    char text[sets][8] = {};
    double numbers[sets] = {};
    unsigned char blobs[sets][4] = {};
    SQLLEN callerLengths[sets];
    std::fill(std::begin(callerLengths), std::end(callerLengths), SQLLEN(4));
    {
        CArrayPointParam params(sets);
        // Indexes follow the order of addition. Fixed-width text gets SQL_NTS lengths, doubles get
        // 8, and binary with no length array gets its own array filled with the width 4.
        EXPECT_EQ(params.AddParam("name", &text[0][0], 8, SQL_VARCHAR, SQL_PARAM_INPUT, 0), 0);
        EXPECT_EQ(params.AddParam("", numbers, SQL_DOUBLE, SQL_PARAM_INPUT), 1);
        EXPECT_EQ(params.AddParam(nullptr, &blobs[0][0], 4, nullptr, SQL_VARBINARY, SQL_PARAM_INPUT), 2);
        EXPECT_EQ(params.GetName(1), "PARAM_1");
        EXPECT_EQ(params.GetName(2), "PARAM_2");
        for (std::uint32_t i = 0; i < sets; ++i) {
            EXPECT_EQ(params.GetArrayLen(0)[i], SQL_NTS);
            EXPECT_EQ(params.GetArrayLen(1)[i], 8);
            EXPECT_EQ(params.GetArrayLen(2)[i], 4);
        }
        EXPECT_EQ(params.GetSQL_C_Type(0), SQL_C_CHAR);
        EXPECT_EQ(params.GetPrec(0), 8u);
        EXPECT_EQ(params.GetSQL_C_Type(2), SQL_C_BINARY);
        unsigned char flags[sets] = {};
        // An unsigned char array gives SQL_C_UTINYINT even though its SQL type is SQL_SMALLINT.
        // The returned index is 3.
        EXPECT_EQ(params.GetSQL_C_Type(params.AddParam("flags", flags, SQL_SMALLINT, SQL_PARAM_INPUT)),
                  SQL_C_UTINYINT);
        EXPECT_EQ(params.GetArrayData(1), numbers);
        // Re-pointed at the caller's lengths: the own array is freed (ASan), the caller's kept.
        params.SetParam(2, &blobs[0][0], 4, callerLengths, SQL_VARBINARY, SQL_PARAM_INPUT);
        EXPECT_EQ(params.GetArrayLen(2), callerLengths);
        EXPECT_EQ(params.GetName(2), "PARAM_2");
        EXPECT_EQ(params.GetArraysSize(), sets);
        EXPECT_EQ(*params.GetParamsProcessed(), 0u);
        EXPECT_EQ(params.GetParamCount(), 4);
        // Index 7 lies beyond the four parameters and throws out_of_range.
        EXPECT_THROW(params.GetArrayData(7), std::out_of_range);
        // RemoveAll drops the parameters but keeps the number of sets (10).
        params.RemoveAll();
        EXPECT_EQ(params.GetParamCount(), 0);
        EXPECT_EQ(params.GetArraysSize(), sets);
        params.AddParam("again", &blobs[0][0], 4, callerLengths, SQL_VARBINARY, SQL_PARAM_INPUT);
    }
    // Destroying the description left the caller's length array intact.
    EXPECT_EQ(callerLengths[9], 4); // the caller's arrays outlive the description
}

TEST(BulkVariant, RowsReadAndWritten)
{
    CDBBulkVariant text;
    // This is ten rows of 4 bytes, so a row holds at most three characters plus the zero.
    text.Allocate(DBVT_STRING, 10, 4);
    // Row 10 is past the last row, and row -1 reads as refused.
    EXPECT_FALSE(text.PutData(10, "a"));
    std::string out;
    EXPECT_EQ(text.GetData(-1, out, 2), -1);
    EXPECT_TRUE(text.PutData(3, "abc"));
    EXPECT_EQ(text.m_pLengths[3], 3); // the text's length, without its terminating zero
    EXPECT_STREQ(text.GetItemStr(3), "abc");
    // "abcd" needs 5 bytes. The write is refused and the row keeps "abc" and its length 3.
    EXPECT_FALSE(text.PutData(3, "abcd")); // no room for the zero
    EXPECT_STREQ(text.GetItemStr(3), "abc");
    EXPECT_EQ(text.m_pLengths[3], 3);
    // 12 is stored as the text "12". 123456 needs 7 bytes and is refused.
    EXPECT_TRUE(text.PutData(4, 12)); // a number as text
    EXPECT_STREQ(text.GetItemStr(4), "12");
    EXPECT_FALSE(text.PutData(4, 123456));
    // A null text marks the row NULL, and GetItem then turns the previously LONG item into
    // DBVT_NULL.
    EXPECT_TRUE(text.PutData(2, static_cast<const char*>(nullptr)));
    EXPECT_NE(text.IsDataNull(2), 0);
    CDBVariantEx item;
    item = 5;
    text.GetItem(2, item);
    EXPECT_EQ(item.m_dwType, DBVT_NULL);
    text.GetItem(3, item);
    ASSERT_EQ(item.m_dwType, DBVT_STRING);
    EXPECT_EQ(*item.m_pstring, "abc");
    // SetItem leaves a row alone when the text does not fit.
    CDBVariantEx longText;
    longText = "too long";
    EXPECT_FALSE(text.SetItem(3, longText));
    EXPECT_EQ(text.m_pLengths[3], 3);
    EXPECT_STREQ(text.GetItemStr(3), "abc");
    // A text column has no binary item, so GetItemBinary returns nullptr.
    EXPECT_EQ(text.GetItemBinary(3), nullptr);

    CDBBulkVariant bytes;
    bytes.Allocate(DBVT_UCHAR, 3);
    // The test expects a UCHAR column to refuse a short even though 1 would fit, while an unsigned
    // char is accepted with length 1.
    EXPECT_FALSE(bytes.PutData(0, static_cast<short>(1)));
    EXPECT_TRUE(bytes.PutData(0, static_cast<unsigned char>(7)));
    EXPECT_EQ(bytes.m_pLengths[0], 1);
    short s = 0;
    // Reading widens the byte to a short and reports the target's 2 bytes.
    EXPECT_EQ(bytes.GetData(0, s), 2);
    EXPECT_EQ(s, 7);
    // Row 1 was never written and reads as NULL.
    EXPECT_EQ(bytes.GetData(1, s), -1); // a NULL row

    CDBBulkVariant guids;
    guids.Allocate(DBVT_GUID, 2);
    EXPECT_TRUE(guids.PutData(1, kGuid));
    guids.GetItem(1, item);
    ASSERT_EQ(item.m_dwType, DBVT_GUID);
    // GetItem gives an owned copy rather than a view into the column's rows.
    EXPECT_FALSE(item.m_bAttached);
    EXPECT_EQ(GuidToString(*item.m_pguid), kGuidText);
    CDBBulkVariant copy(guids);
    // The copy has its own row storage, so clearing the source leaves its GUID readable.
    EXPECT_NE(copy.m_pData, guids.m_pData);
    guids.Clear();
    GUID g{};
    EXPECT_EQ(copy.GetData(1, g), 16);
    EXPECT_EQ(GuidToString(g), kGuidText);

    CDBBulkVariant dates;
    dates.Allocate(DBVT_DATE, 2);
    CDBVariantEx when;
    when = "2024-02-29 01:02:03";
    // The test expects a STRING item to be refused by a DATE column even though its text is a
    // valid date; only a timestamp value is set.
    EXPECT_FALSE(dates.SetItem(0, when)); // text is not a date value
    when = TIMESTAMP_STRUCT{2024, 2, 29, 1, 2, 3, 0};
    EXPECT_TRUE(dates.SetItem(0, when));
    // 16 is the size of TIMESTAMP_STRUCT: six 2-byte fields plus a 4-byte fraction.
    EXPECT_EQ(dates.m_pLengths[0], 16);
    EXPECT_FALSE(dates.PutData(1, "not a date"));
}

} // namespace
