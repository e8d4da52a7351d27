/*
 * Splits connection strings into parts that record their offsets, key, value as written and
 * unbraced value. On that one split it builds value lookup, password detection and removal, value
 * quoting and the default data source rewrite. Each helper calls SplitConnectString afresh and
 * works on offsets into the text it was given.
 */
#include "odbcbase/connectstring.h"

namespace odbcbase {

namespace {

// Only space and tab count as blanks; any other whitespace stays in a key or value.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// ASCII only, so the bytes of multi-byte UTF-8 characters are compared as they are.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

std::vector<ConnectPart> SplitConnectString(std::string_view text)
{
    std::vector<ConnectPart> parts;
    std::size_t pos = 0;
    // Each pass reads one part up to ';' or the end. A trailing ';' adds no empty part after it,
    // so "a=1;" gives one part and ";;" gives two empty ones.
    while (pos < text.size()) {
        ConnectPart part;
        part.begin = pos;
        std::size_t i = pos;
        while (i < text.size() && text[i] != ';' && text[i] != '=')
            ++i;
        // A part without '=' keeps valueBegin at npos, so HasValue is false (e.g. "UID" alone).
        if (i == text.size() || text[i] == ';') {
            part.end = i;
            part.key = std::string(TrimBlanks(text.substr(pos, i - pos)));
            parts.push_back(std::move(part));
            pos = i + 1;
            continue;
        }
        part.key = std::string(TrimBlanks(text.substr(pos, i - pos)));
        // Set just past the '=' even when only blanks follow, so "PWD= ;" has valueBegin 4 and end
        // 5.
        part.valueBegin = i + 1;
        std::size_t j = i + 1;
        while (j < text.size() && IsBlank(text[j]))
            ++j;
        // Only a '{' after the leading blanks opens a braced value; a '{' later on is plain text.
        if (j < text.size() && text[j] == '{') {
            part.braced = true;
            std::size_t k = j + 1;
            bool closed = false;
            while (k < text.size()) {
                if (text[k] == '}') {
                    // Inside braces "}}" stands for one '}': "{a}}b}" gives the value "a}b".
                    if (k + 1 < text.size() && text[k + 1] == '}') {
                        part.value += '}';
                        k += 2;
                        continue;
                    }
                    closed = true;
                    ++k;
                    break;
                }
                part.value += text[k++];
            }
            // k is past the closing brace; an open brace runs to the end of
            // the text: whatever follows belongs to the value, never to a key of its own.
            part.written = std::string(text.substr(j, k - j));
            std::size_t end = k;
            while (end < text.size() && text[end] != ';')
                ++end;
            // Text between the closing brace and the ';' is left out of the value but marks the
            // part not well formed: "{x} y" gives "x".
            part.wellFormed = closed && TrimBlanks(text.substr(k, end - k)).empty();
            part.end = end;
        } else {
            std::size_t end = j;
            while (end < text.size() && text[end] != ';')
                ++end;
            part.written = std::string(TrimBlanks(text.substr(j, end - j)));
            part.value = part.written;
            part.end = end;
        }
        // Steps past the ';'; when end is the text's length, the loop stops.
        pos = part.end + 1;
        parts.push_back(std::move(part));
    }
    return parts;
}

bool KeyEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

bool IsPasswordKey(std::string_view key) { return KeyEquals(key, "PWD") || KeyEquals(key, "Password"); }

std::optional<std::string> FindConnectValue(std::string_view text, std::string_view key)
{
    // The first matching part with an '=' wins, and its value is moved out of the temporary
    // vector.
    for (ConnectPart& part : SplitConnectString(text))
        if (part.HasValue() && KeyEquals(part.key, key))
            return std::move(part.value);
    return std::nullopt;
}

std::string FormatConnectValue(const std::string& value)
{
    // Returned unchanged when it has no special character and no outer blanks; otherwise it is
    // braced with each '}' doubled, so "a;b}" becomes "{a;b}}}".
    if (value.find_first_of(";{}=") == std::string::npos && TrimBlanks(value) == value)
        return value;
    std::string braced = "{";
    for (char c : value) {
        braced += c;
        if (c == '}')
            braced += '}';
    }
    return braced + "}";
}

bool HasPassword(std::string_view text)
{
    for (const ConnectPart& part : SplitConnectString(text))
        if (part.HasValue() && IsPasswordKey(part.key) && part.valueBegin < part.end)
            return true;
    return false;
}

std::string HidePassword(const std::string& text)
{
    std::string out = text;
    const std::vector<ConnectPart> parts = SplitConnectString(text);
    // Erasing from the back leaves the offsets of earlier parts valid for their own erase.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!it->HasValue() || !IsPasswordKey(it->key))
            continue;
        std::size_t begin = it->begin;
        // Takes the part's own ';' with it; for a last part without one, the ';' before it goes
        // instead. "UID=a;PWD=b" and "PWD=b;UID=a" both become "UID=a".
        std::size_t end = it->end < out.size() ? it->end + 1 : it->end;
        if (end == out.size() && begin > 0 && out[begin - 1] == ';')
            --begin;
        out.erase(begin, end - begin);
    }
    return out;
}

std::string WithDataSourceNamed(const std::string& text)
{
    std::optional<ConnectPart> emptySource;
    for (const ConnectPart& part : SplitConnectString(text)) {
        if (!part.HasValue())
            continue;
        const bool source = KeyEquals(part.key, "DSN");
        // Any DRIVER or FileDSN part, even an empty one, or a non-empty DSN leaves the text as it
        // is.
        if ((source && !part.value.empty()) || KeyEquals(part.key, "Driver") || KeyEquals(part.key, "FileDSN"))
            return text;
        if (source && !emptySource)
            emptySource = part;
    }
    const std::string named = std::string("DSN=") + kDefaultDataSource;
    if (emptySource)
        return text.substr(0, emptySource->begin) + named + text.substr(emptySource->end);
    // Otherwise the name is put first: "UID=a" becomes "DSN=Default;UID=a", and "" becomes
    // "DSN=Default;".
    return named + ";" + text;
}

} // namespace odbcbase
