/*
 * Implements the UTF-8 rules of text.h on top of a private decoder that maps each invalid byte to
 * a value above U+10FFFF, so that byte survives a decode and encode round trip unchanged. Case
 * mapping goes through a C.UTF-8 locale object that is created once. Trimming, formatting, hex and
 * integer helpers follow. Locale state is shared across the process: InitProcessLocale must run
 * first and records the user's LANGUAGE in g_userLanguage, SetMessagesLanguage then rewrites
 * LANGUAGE and LC_MESSAGES, and ChildEnvironment restores the recorded value for started programs.
 * Dates and times use two cached locale objects, one for the user and one for the system default.
 */
#include "winapi/text.h"

#include "winapi/errors.h"

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <cwctype>
#include <fstream>
#include <locale.h>
#include <wctype.h>

// The process's own environment list, which ChildEnvironment copies entry by entry.
extern char** environ;

namespace winapi {
namespace {

// Being above every real code point, these values never collide with a character, and upper and
// lower return them unchanged; for example byte 0xFF decodes to 0x1100FF and encode writes 0xFF
// back.
constexpr char32_t kInvalidBase = 0x110000; // invalid byte b decodes to kInvalidBase + b

// Decodes one character at `pos`; advances `pos`.
char32_t decode(std::string_view s, std::size_t& pos)
{
    const auto b0 = static_cast<unsigned char>(s[pos]);
    // Only the lead byte is consumed, so the bytes after it are decoded again on their own and
    // each bad byte counts as one character.
    auto invalid = [&] { ++pos; return kInvalidBase + b0; };
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int extra;
    char32_t cp;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms, and 0xF5
    // and above because they would exceed U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) { extra = 1; cp = b0 & 0x1Fu; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { extra = 2; cp = b0 & 0x0Fu; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { extra = 3; cp = b0 & 0x07u; }
    else return invalid();
    // The sequence's last byte sits at pos + extra and must lie inside the text; a lone "\xC3" at
    // the end gives 0 + 1 >= 1 and is invalid.
    if (pos + static_cast<std::size_t>(extra) >= s.size())
        return invalid();
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80)
            return invalid();
        // Each continuation byte adds six bits: C3 A9 starts with cp = 3, then (3 << 6) | 0x29
        // gives 0xE9.
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // Overlong forms, surrogates and values above U+10FFFF are not characters.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return invalid();
    // Nothing is consumed on failure until this point, so a failed sequence always advances by
    // exactly one byte.
    pos += 1 + extra;
    return cp;
}

void encode(char32_t cp, std::string& out)
{
    // Turns the marker values of decode back into the original byte, which keeps invalid input
    // byte for byte in mapChars.
    if (cp >= kInvalidBase) {
        out.push_back(static_cast<char>(cp - kInvalidBase));
    } else if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // Example: 0xE9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

locale_t utf8Locale()
{
    // Built once, with thread-safe static initialisation, and never freed; it is null when the
    // system lacks C.UTF-8.
    static const locale_t loc = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}

char32_t upper(char32_t cp)
{
    // ASCII is mapped by arithmetic, so it follows the same rule whatever the process locale is.
    if (cp < 0x80)
        return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
    // Without the locale object, non-ASCII characters keep their case.
    if (cp >= kInvalidBase || utf8Locale() == static_cast<locale_t>(nullptr))
        return cp;
    return static_cast<char32_t>(::towupper_l(static_cast<wint_t>(cp), utf8Locale()));
}

char32_t lower(char32_t cp)
{
    if (cp < 0x80)
        return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    if (cp >= kInvalidBase || utf8Locale() == static_cast<locale_t>(nullptr))
        return cp;
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), utf8Locale()));
}

// Going through upper first lets two lower-case forms that share one upper-case form end up with
// the same key.
char32_t fold(char32_t cp) { return lower(upper(cp)); }

template <typename F>
std::string mapChars(std::string_view text, F f)
{
    std::string out;
    // Reserving by byte count is only a guess, because case mapping can change how many bytes a
    // character needs.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();)
        encode(f(decode(text, pos)), out);
    return out;
}

} // namespace

std::size_t Utf8Length(std::string_view text)
{
    std::size_t n = 0;
    // Invalid bytes count one each: "é\xFF" is three bytes and two characters.
    for (std::size_t pos = 0; pos < text.size(); ++n)
        decode(text, pos);
    return n;
}

std::string_view Utf8Left(std::string_view text, std::size_t maxChars)
{
    std::size_t pos = 0;
    for (std::size_t n = 0; n < maxChars && pos < text.size(); ++n)
        decode(text, pos);
    // The view points into `text` and is only valid as long as that text is; a maxChars of 0 gives
    // an empty view.
    return text.substr(0, pos);
}

std::size_t Utf8CutBytes(std::string_view text, std::size_t maxBytes)
{
    const std::size_t length = std::min(text.size(), maxBytes);
    if (length == 0)
        return 0;
    // The lead byte of the last sequence the prefix touches.
    std::size_t start = length - 1;
    // The walk stops at index 0, so a prefix made only of continuation bytes treats its first byte
    // as the lead.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    const auto lead = static_cast<unsigned char>(text[start]);
    const std::size_t need = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // Example "aé" (61 C3 A9): with maxBytes 2, start is 1 and C3 needs 2, so 1 + 2 > 2 and 1 is
    // returned; with maxBytes 3 the whole 3 is kept.
    return start + need > length ? start : length;
}

std::string Trim(std::string_view text, std::string_view blanks)
{
    const std::size_t begin = text.find_first_not_of(blanks);
    // A text that is empty or made only of blanks gives an empty string.
    if (begin == std::string_view::npos)
        return {};
    return std::string(text.substr(begin, text.find_last_not_of(blanks) - begin + 1));
}

std::string TrimRight(std::string_view text, std::string_view blanks)
{
    const std::size_t last = text.find_last_not_of(blanks);
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string FormatText(std::string_view text, const std::vector<std::string>& args)
{
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only "%s" is special: "%%" is not an escape, and a '%' at the end stays as it is.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            if (next < args.size())
                out += args[next];
            // The counter keeps growing past the arguments, so every extra "%s" after them is
            // dropped.
            ++next;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void AppendHexByte(std::string& out, unsigned char byte, bool upperCase)
{
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    // High nibble first: 0xA7 gives "a7", or "A7" in upper case.
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendUtf16AsUtf8(out, text);
    return out;
}

void AppendUtf16AsUtf8(std::string& out, std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A high surrogate without a following low one, or a stray low one, becomes U+FFFD and
            // consumes one unit.
            cp = 0xFFFD;
        }
        encode(cp, out);
    }
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t cp = 0xFFFD;
        std::size_t need = 0;
        if (c < 0x80) { cp = c; need = 0; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; need = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; need = 2; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; need = 3; }
        else { ++i; out.push_back(0xFFFD); continue; }
        bool ok = true;
        for (std::size_t k = 1; k <= need; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Only the lead byte is skipped, so the bytes that broke the sequence are read again
            // as new starts.
            ++i;
            continue;
        }
        i += need + 1;
        // A complete sequence that encodes a surrogate or a value above U+10FFFF is consumed whole
        // and yields one U+FFFD.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp >= 0x10000) {
            // Example: 0x1F600 - 0x10000 = 0xF600; 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 &
            // 0x3FF = 0x200 gives DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf8Upper(std::string_view text) { return mapChars(text, upper); }
std::string Utf8Lower(std::string_view text) { return mapChars(text, lower); }
std::string Utf8Fold(std::string_view text) { return mapChars(text, fold); }

// Compares folded code points, not bytes, so invalid bytes (mapped at 0x110000 and above) sort
// after every character.
int Utf8CompareNoCase(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t ca = fold(decode(a, i));
        const char32_t cb = fold(decode(b, j));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter one is smaller: "ABC" against "abcd"
    // gives -1.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

bool Utf8EqualNoCase(std::string_view a, std::string_view b) { return Utf8CompareNoCase(a, b) == 0; }

int StrToInt(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Unsigned arithmetic keeps overflow defined: the value is reduced modulo 2^32, so
    // "4294967297" gives 1.
    std::uint32_t value = 0;
    // Leading blanks are not skipped, so " 5" gives 0, and parsing stops at the first non-digit:
    // "-12x" gives -12.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int>(value);
}

namespace {

// LANGUAGE as the user set it, kept by InitProcessLocale for the programs
// this process starts.
struct UserLanguage {
    // False until InitProcessLocale has run; until then ChildEnvironment copies the environment
    // unchanged.
    bool kept = false;
    // Tells an unset LANGUAGE apart from an empty one, so a child gets the variable back only if
    // the user had it.
    bool set = false;
    std::string value;
};
UserLanguage g_userLanguage;

constexpr std::string_view kLanguageVariable = "LANGUAGE";

} // namespace

void InitProcessLocale()
{
    // The empty name takes the locale from LC_ALL, LC_* and LANG; if those name a locale the
    // system lacks, C.UTF-8 is used.
    if (std::setlocale(LC_ALL, "") == nullptr)
        std::setlocale(LC_ALL, "C.UTF-8");
    // Keeps '.' as the decimal point when numbers are printed and parsed, whatever the user's
    // locale writes.
    std::setlocale(LC_NUMERIC, "C");
    // Translated messages come out in the character set of LC_CTYPE: in
    // any other than UTF-8 the windows' Russian would turn to question marks.
    if (std::string_view(::nl_langinfo(CODESET)) != "UTF-8")
        std::setlocale(LC_CTYPE, "C.UTF-8");
    const char* language = std::getenv(kLanguageVariable.data());
    // Recorded before the setenv below, so an empty LANGUAGE created here is never taken for the
    // user's own.
    g_userLanguage = {true, language != nullptr, language ? language : ""};
    // Present from here on (empty is the same as unset), so that a change of
    // the windows' language later replaces its value in place instead of
    // growing the environment while other threads may read it.
    if (!language)
        ::setenv(kLanguageVariable.data(), "", 0);
}

namespace {
// Atomic, so any thread may read the language, although the setlocale and setenv calls in
// SetMessagesLanguage are not protected in the same way.
std::atomic<UiLanguage> g_messagesLanguage{UiLanguage::English};
} // namespace

UiLanguage GetMessagesLanguage() { return g_messagesLanguage.load(); }

void SetMessagesLanguage(UiLanguage language)
{
    g_messagesLanguage.store(language);
    if (language == UiLanguage::Russian) {
        if (std::setlocale(LC_MESSAGES, "ru_RU.UTF-8") == nullptr)
            std::setlocale(LC_MESSAGES, "C.UTF-8");
        ::setenv(kLanguageVariable.data(), "ru", 1);
    } else {
        // The C locale gives untranslated messages; LANGUAGE is emptied so that no Russian setting
        // made earlier lingers.
        std::setlocale(LC_MESSAGES, "C");
        ::setenv(kLanguageVariable.data(), "", 1);
    }
}

std::vector<std::string> ChildEnvironment()
{
    std::vector<std::string> entries;
    const std::string prefix = std::string(kLanguageVariable) + "=";
    for (char** entry = environ; *entry; ++entry) {
        // Drops every LANGUAGE entry, including the one SetMessagesLanguage wrote, but only once
        // InitProcessLocale has recorded the user's value.
        if (g_userLanguage.kept && std::string_view(*entry).starts_with(prefix))
            continue;
        entries.emplace_back(*entry);
    }
    if (g_userLanguage.kept && g_userLanguage.set)
        entries.push_back(prefix + g_userLanguage.value);
    return entries;
}

ChildEnvironmentBlock::ChildEnvironmentBlock() : m_entries(ChildEnvironment())
{
    // The pointers refer into m_entries, which is never resized afterwards; copying is deleted
    // because a copy would still point into the source's strings.
    for (std::string& entry : m_entries)
        m_pointers.push_back(entry.data());
    // The null entry ends the list, as posix_spawn expects.
    m_pointers.push_back(nullptr);
}

namespace {

locale_t displayLocale(bool systemDefault)
{
    static const locale_t user = [] {
        // The empty name follows the user's environment; if that fails, C.UTF-8 is used. Both
        // objects are created on first use and never freed.
        locale_t l = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
        if (l == static_cast<locale_t>(nullptr))
            l = ::newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l;
    }();
    static const locale_t system = [] {
        std::string name;
        std::ifstream in("/etc/default/locale");
        for (std::string line; std::getline(in, line);) {
            // When several LANG= lines are present, the last one wins; one pair of surrounding
            // double quotes is stripped, so LANG="ru_RU.UTF-8" gives ru_RU.UTF-8.
            if (line.rfind("LANG=", 0) == 0) {
                name = line.substr(5);
                if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                    name = name.substr(1, name.size() - 2);
            }
        }
        locale_t l = static_cast<locale_t>(nullptr);
        // A missing file or a missing LANG line leaves the name empty and falls through to
        // C.UTF-8.
        if (!name.empty())
            l = ::newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
        if (l == static_cast<locale_t>(nullptr))
            l = ::newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return systemDefault ? system : user;
}

std::string formatWith(const char* format, const std::tm& when, bool systemDefault)
{
    char buf[256];
    // strftime_l returns 0 when the result does not fit in 256 bytes, so an oversized result comes
    // back as an empty string.
    const std::size_t n = ::strftime_l(buf, sizeof buf, format, &when, displayLocale(systemDefault));
    return std::string(buf, n);
}

} // namespace

std::string GetDateFormat(const std::tm& when, bool longDate, bool systemDefault)
{
    // %e pads a one-digit day with a space and %B gives the month name in the chosen locale's
    // language; %x is that locale's short date.
    return formatWith(longDate ? "%e %B %Y" : "%x", when, systemDefault);
}

std::string GetTimeFormat(const std::tm& when, bool systemDefault)
{
    // The fixed pattern keeps the time in 24-hour form in every locale.
    return formatWith("%H:%M:%S", when, systemDefault);
}

} // namespace winapi
