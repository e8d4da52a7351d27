// Whether a dump arrived whole before anything is restored from it: the
// tools themselves take a dump cut at a line or a member boundary for a
// shorter dump. And a psql command that a plain dump holds (a \connect out
// of the database being restored, an \include of a file never checked, a
// \set that stops it stopping on errors) is refused here with its line,
// before anything is made; psql's restricted mode refuses it anyway.
#include "dmo/dumptext.h"
#include "dmo/restore.h"
#include "winapi/files.h"
#include "winapi/text.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace dmo {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 1 << 20;

winapi::FileForReading openDumpFile(const std::string& path)
{
    auto file = winapi::FileForReading::Open(path);
    if (!file.IsOpen())
        throw Error(kErrFile, path + ": " + file.Refusal());
    return file;
}

// Reads all of `size` bytes at `offset` unless the file ends first.
std::size_t readAt(int fd, char* buffer, std::size_t size, std::uint64_t offset, const std::string& path)
{
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, buffer + got, size - got, static_cast<off_t>(offset + got));
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error(kErrFile, path + ": " + std::strerror(errno));
        got += static_cast<std::size_t>(n);
    }
    return got;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && winapi::Utf8EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// A statement word followed by a blank or the end of the line.
bool startsWithWords(std::string_view text, std::string_view words)
{
    std::size_t n = words.size();
    return startsWithNoCase(text, words) && (text.size() == n || text[n] == ' ' || text[n] == '\t');
}

// Follows a plain dump's text as psql's lexer does: quoted text and
// comments, the backslash commands psql would run (outside quoted text and
// comments, anywhere in a line, and each further backslash on the rest of
// that line), and where a statement ends: at a semicolon outside
// parentheses and outside the BEGIN ... END body of a CREATE FUNCTION or
// PROCEDURE, counted the way psql counts them. Whether a backslash escapes
// a quote in '...' depends on standard_conforming_strings.
class PsqlLexer {
public:
    explicit PsqlLexer(bool backslashEscapes) : m_backslashEscapes(backslashEscapes) {}

    // This lexer's state, for a setting of standard_conforming_strings
    // that holds from here on.
    PsqlLexer withBackslashEscapes() const
    {
        PsqlLexer copy = *this;
        copy.m_backslashEscapes = true;
        return copy;
    }

    // `command` gets the name of each backslash command met.
    template <class OnCommand>
    void step(char c, OnCommand&& command)
    {
        switch (m_state) {
        case State::Plain:
            plain(c);
            break;
        case State::Backslash:
            if (!endsCommandName(c)) {
                if (m_name.size() < kNameLimit)
                    m_name += c;
                break;
            }
            command(m_name);
            m_name.clear();
            m_state = State::Command;
            [[fallthrough]];
        case State::Command:
            // The rest of the line is the command's arguments, and an
            // unquoted backslash in them starts another command; quotes
            // are not followed here, so a backslash in them counts too.
            if (c == '\\')
                m_state = State::Backslash;
            break;
        case State::LineComment:
            break;
        case State::BlockComment:
            if (m_prev == '/' && c == '*') {
                ++m_depth;
                c = 0;
            } else if (m_prev == '*' && c == '/') {
                c = 0;
                if (--m_depth == 0)
                    m_state = State::Plain;
            }
            break;
        case State::Quote:
            if (m_escape) {
                m_escape = false;
                c = 0;
            } else if (c == '\\' && m_escapes) {
                m_escape = true;
            } else if (c == '\'') {
                m_state = State::Plain; // '' reopens at once
            }
            break;
        case State::Identifier:
            if (c == '"')
                m_state = State::Plain;
            break;
        case State::DollarTag:
            if (c == '$') {
                m_state = State::Dollar;
                m_match.reset();
            } else if (isIdentifierChar(c) && !(m_tag.empty() && c >= '0' && c <= '9')) {
                m_tag += c;
            } else {
                m_state = State::Plain; // not a quote: $1, or a $ in an operator
                m_tag.clear();
                plain(c);
            }
            break;
        case State::Dollar:
            if (c == '$') {
                if (m_match && *m_match == m_tag) {
                    m_state = State::Plain;
                    m_tag.clear();
                    m_match.reset();
                    c = 0;
                } else {
                    m_match = std::string();
                }
            } else if (m_match) {
                if (m_match->size() < m_tag.size() && (*m_match + c) == m_tag.substr(0, m_match->size() + 1))
                    *m_match += c;
                else
                    m_match.reset();
            }
            break;
        }
        m_prevPrev = m_prev;
        m_prev = c;
    }

    template <class OnCommand>
    void endLine(OnCommand&& command)
    {
        if (m_state == State::Backslash) {
            command(m_name);
            m_name.clear();
        }
        if (m_state == State::Plain)
            endToken('\n');
        if (m_state == State::LineComment || m_state == State::Backslash || m_state == State::Command)
            m_state = State::Plain;
        m_prevPrev = m_prev;
        m_prev = '\n';
    }

    // The COPY ... FROM stdin statements that ended since the last call:
    // psql reads the data of each from the lines after the one it ended on.
    int takeCopies() { return std::exchange(m_copies, 0); }

private:
    enum class State { Plain, Backslash, Command, LineComment, BlockComment, Quote, Identifier, DollarTag, Dollar };
    static constexpr std::size_t kNameLimit = 16, kWordLimit = 16;

    static bool isIdentifierChar(char c)
    {
        auto u = static_cast<unsigned char>(c);
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
               u >= 0x80;
    }

    static bool endsCommandName(char c)
    {
        return c == ' ' || c == '\t' || c == '\\' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    }

    void plain(char& c)
    {
        if (m_pendingSign) {
            // A '-' or '/' is a token of its own unless it starts a comment.
            m_pendingSign = false;
            if (!((c == '-' && m_prev == '-') || (c == '*' && m_prev == '/')))
                token(false, {});
        }
        if (c == '$' && !isIdentifierChar(m_prev)) {
            endToken(c);
            token(false, {});
            m_state = State::DollarTag;
            m_tag.clear();
            return;
        }
        if (isIdentifierChar(c)) {
            if (m_word.size() < kWordLimit + 1)
                m_word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            return;
        }
        endToken(c);
        switch (c) {
        case '\\':
            m_state = State::Backslash;
            break;
        case '-':
            if (m_prev == '-')
                m_state = State::LineComment;
            else
                m_pendingSign = true;
            break;
        case '/':
            m_pendingSign = true;
            break;
        case '*':
            if (m_prev == '/') {
                m_state = State::BlockComment;
                m_depth = 1;
                c = 0; // the * of /* does not close with a following /
            } else {
                token(false, {});
            }
            break;
        case '\'': {
            // E'...' takes backslash escapes whatever the setting says; a
            // quote right after a closing one continues the same text.
            bool prefixE = (m_prev == 'E' || m_prev == 'e') && !isIdentifierChar(m_prevPrev);
            if (m_prev != '\'')
                m_escapes = m_backslashEscapes || prefixE;
            m_escape = false;
            m_state = State::Quote;
            token(false, {});
            break;
        }
        case '"':
            m_state = State::Identifier;
            token(false, {});
            break;
        case '(':
            token(false, {});
            ++m_parens;
            break;
        case ')':
            token(false, {});
            if (m_parens > 0)
                --m_parens;
            break;
        case ';':
            if (m_parens == 0 && m_begins == 0)
                endStatement();
            else
                token(false, {});
            break;
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case '\f':
        case '\v':
            break;
        default:
            token(false, {});
        }
    }

    // Ends the word being read before `next`: a name or keyword, or a
    // number; a single e, b, x or n right before a quote is the string's
    // prefix.
    void endToken(char next)
    {
        if (m_word.empty())
            return;
        std::string word = std::move(m_word);
        m_word.clear();
        if (word[0] >= '0' && word[0] <= '9')
            token(false, {});
        else if (!(next == '\'' && word.size() == 1 && std::strchr("ebxn", word[0])))
            token(true, word);
    }

    bool routineStatement() const
    {
        auto routine = [](const std::string& w) { return w == "function" || w == "procedure"; };
        return m_words[0] == "create" &&
               (routine(m_words[1]) || (m_words[1] == "or" && m_words[2] == "replace" && routine(m_words[3])));
    }

    void token(bool isWord, const std::string& word)
    {
        if (!m_tokenSeen)
            m_copy = isWord && word == "copy";
        m_tokenSeen = true;
        if (!isWord) {
            m_afterFrom = false;
            return;
        }
        if (m_wordCount < m_words.size())
            m_words[m_wordCount] = word;
        ++m_wordCount;
        if (m_parens > 0) {
            m_afterFrom = false;
            return;
        }
        if (routineStatement()) {
            if (word == "begin" || (word == "case" && m_begins > 0))
                ++m_begins;
            else if (word == "end" && m_begins > 0)
                --m_begins;
        }
        if (m_afterFrom && word == "stdin")
            m_fromStdin = true;
        m_afterFrom = word == "from";
    }

    void endStatement()
    {
        if (m_copy && m_fromStdin)
            ++m_copies;
        m_tokenSeen = m_copy = m_fromStdin = m_afterFrom = false;
        m_words = {};
        m_wordCount = 0;
        m_parens = m_begins = 0;
    }

    bool m_backslashEscapes;
    State m_state = State::Plain;
    char m_prev = '\n', m_prevPrev = '\n';
    int m_depth = 0;
    bool m_escapes = false, m_escape = false;
    std::string m_name, m_tag;
    std::optional<std::string> m_match;
    // The statement being read.
    std::string m_word;
    bool m_pendingSign = false;
    bool m_tokenSeen = false, m_copy = false, m_fromStdin = false, m_afterFrom = false;
    std::array<std::string, 4> m_words;
    std::size_t m_wordCount = 0;
    int m_parens = 0, m_begins = 0;
    int m_copies = 0;
};

// Reads a plain dump line by line, as psql would meet the lines: COPY data
// from the line after its COPY statement to the "\." line, everything else
// as statements and psql commands. Only the start and the end of a line
// are kept.
class PlainDumpScan {
public:
    PlainDumpScan(detail::DumpText& text, std::string path) : m_text(text), m_path(std::move(path)) {}

    bool run(const std::function<bool()>& cancelled)
    {
        std::vector<char> buffer(kChunk);
        for (;;) {
            if (cancelled && cancelled())
                return false;
            const char* p = buffer.data();
            const char* stop = p + m_text.Read(buffer.data(), buffer.size());
            if (p == stop)
                break;
            while (p < stop) {
                auto newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
                append(p, static_cast<std::size_t>((newline ? newline : stop) - p));
                if (!newline)
                    break;
                endLine();
                p = newline + 1;
            }
        }
        if (m_length > 0)
            endLine();
        static const std::array<const char*, 3> closing = {"--", "-- PostgreSQL database dump complete", "--"};
        bool whole = m_last.size() == closing.size() &&
                     std::equal(m_last.begin(), m_last.end(), closing.begin());
        if (!whole)
            throw Error(kErrFile, m_path + ": not a whole dump: it does not end with pg_dump's closing comment "
                                           "\"PostgreSQL database dump complete\" (cut short, empty or not made "
                                           "by pg_dump)");
        return true;
    }

private:
    static constexpr std::size_t kHead = 256, kTail = 32;

    void append(const char* data, std::size_t size)
    {
        if (m_copyBlocks == 0) {
            auto command = [&](const std::string& name) { checkCommand(name, m_lineNumber + 1); };
            for (std::size_t i = 0; i < size; ++i)
                m_lexer.step(data[i], command);
            if (m_offLexer)
                for (std::size_t i = 0; i < size; ++i)
                    m_offLexer->step(data[i], command);
            else
                findSettingName(data, size);
        } else {
            checkData(data, size);
        }
        if (m_head.size() < kHead)
            m_head.append(data, std::min(size, kHead - m_head.size()));
        if (size >= kTail) {
            m_tail.assign(data + size - kTail, kTail);
        } else {
            m_tail.append(data, size);
            if (m_tail.size() > kTail)
                m_tail.erase(0, m_tail.size() - kTail);
        }
        m_length += size;
    }

    // COPY data as pg_dump writes it has a backslash only before another
    // one, N (null) or the letter of a control character: a line that psql
    // would read as commands instead could run none but harmless ones.
    void checkData(const char* data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            if (m_dataEscape) {
                m_dataEscape = false;
                if (data[i] == 0 || !std::strchr("\\Nbfnrtv.", data[i]))
                    refuseData(std::string(1, data[i]));
                continue;
            }
            auto backslash = static_cast<const char*>(std::memchr(data + i, '\\', size - i));
            if (!backslash)
                break;
            i = static_cast<std::size_t>(backslash - data);
            m_dataEscape = true;
        }
    }

    void endLine()
    {
        ++m_lineNumber;
        int copies = 0;
        bool namesSetting = std::exchange(m_namesSetting, false);
        m_settingMatch = 0;
        if (m_copyBlocks == 0) {
            auto command = [&](const std::string& name) { checkCommand(name, m_lineNumber); };
            m_lexer.endLine(command);
            copies = m_lexer.takeCopies();
            if (m_offLexer) {
                m_offLexer->endLine(command);
                copies = std::max(copies, m_offLexer->takeCopies());
            }
        } else if (m_dataEscape) {
            refuseData("");
        }
        std::string head = std::move(m_head), tail = std::move(m_tail);
        std::size_t length = m_length;
        m_head.clear();
        m_tail.clear();
        m_length = 0;
        if (length > 0 && tail.back() == '\r') {
            tail.pop_back();
            if (length <= kHead)
                head.pop_back();
        }
        if (m_copyBlocks > 0) {
            if (head == "\\.")
                --m_copyBlocks;
            if (m_last.size() != 1 || !m_last[0].empty()) {
                m_last.clear();
                m_last.emplace_back(); // a line of data
            }
            return;
        }
        m_copyBlocks = copies;
        // psql lexes each line with the setting as the server last reported
        // it: from the line after one that may change it, a backslash may
        // also escape a quote.
        if (namesSetting && !m_offLexer && winapi::TrimRight(head, " \t") != "SET standard_conforming_strings = on;")
            m_offLexer = m_lexer.withBackslashEscapes();
        std::size_t start = head.find_first_not_of(" \t");
        if (start == std::string::npos)
            return; // a blank line
        std::string text = head.substr(start);
        if (startsWithWords(text, "CREATE DATABASE") || startsWithWords(text, "DROP DATABASE"))
            refuseDatabaseCommand(m_lineNumber);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.pop_back();
        m_last.push_back(text);
        if (m_last.size() > 3)
            m_last.erase(m_last.begin());
    }

    // Whether the line names standard_conforming_strings, in any case, also
    // across the pieces of a long line (a string search that keeps its
    // place from piece to piece).
    void findSettingName(const char* data, std::size_t size)
    {
        static constexpr std::string_view name = "standard_conforming_strings";
        static const std::vector<std::size_t> fallback = [] {
            std::vector<std::size_t> table(name.size() + 1, 0);
            for (std::size_t i = 1, k = 0; i < name.size(); ++i) {
                while (k > 0 && name[i] != name[k])
                    k = table[k];
                if (name[i] == name[k])
                    ++k;
                table[i + 1] = k;
            }
            return table;
        }();
        for (std::size_t i = 0; i < size && !m_namesSetting; ++i) {
            char c = data[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            while (m_settingMatch > 0 && name[m_settingMatch] != c)
                m_settingMatch = fallback[m_settingMatch];
            if (name[m_settingMatch] == c && ++m_settingMatch == name.size())
                m_namesSetting = true;
        }
    }

    // psql runs the dump in its restricted mode and refuses every command
    // in it; found here, the dump is refused before anything is made, and
    // the error names the line. pg_dump's own \restrict and \unrestrict
    // lines were taken out before.
    void checkCommand(const std::string& name, std::size_t line) const
    {
        if (name == "c" || name == "connect")
            refuseDatabaseCommand(line);
        throw Error(kErrFile, m_path + ", line " + std::to_string(line) + ": the dump runs the psql command \\" +
                                  name + "; a plain dump may hold no psql command (pg_dump's own \\restrict and "
                                         "\\unrestrict only where pg_dump writes them)");
    }

    [[noreturn]] void refuseDatabaseCommand(std::size_t line) const
    {
        throw Error(kErrFile, m_path + ", line " + std::to_string(line) +
                                  ": the dump creates, drops or connects to a database of its own (made with "
                                  "pg_dump --create); only a dump made without --create can be restored into "
                                  "another database");
    }

    [[noreturn]] void refuseData(const std::string& escaped) const
    {
        throw Error(kErrFile, m_path + ", line " + std::to_string(m_lineNumber + (escaped.empty() ? 0 : 1)) +
                                  ": COPY data holds \\" + escaped +
                                  ", which pg_dump does not write (the line may be a psql command)");
    }

    detail::DumpText& m_text;
    std::string m_path;
    std::string m_head, m_tail;
    std::size_t m_length = 0;
    std::size_t m_lineNumber = 0;
    // COPY data blocks still to be read, from the current line on.
    int m_copyBlocks = 0;
    bool m_dataEscape = false;
    // psql's view of the text with standard_conforming_strings on, as the
    // restore starts it; with it off too, once a line may have changed it.
    PsqlLexer m_lexer{false};
    std::optional<PsqlLexer> m_offLexer;
    bool m_namesSetting = false;
    std::size_t m_settingMatch = 0;
    // The last three lines that are not blank; a line of COPY data is "".
    std::vector<std::string> m_last;
};

// The lines of `text` with where each starts in the file; a CR before
// the LF is not part of the line, and a last piece without LF is one.
struct Line {
    std::uint64_t start, end; // the line's bytes in the file, without its line end
    std::string_view text;
};

std::vector<Line> linesOf(std::string_view text, std::uint64_t at)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t stop = end == std::string_view::npos ? text.size() : end;
        std::string_view line = text.substr(start, stop - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back({at + start, at + stop, line});
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// `line` is `command`, a blank and a key of letters and digits; the key.
std::optional<std::string_view> keyOf(std::string_view line, std::string_view command)
{
    if (line.size() <= command.size() + 1 || line.substr(0, command.size()) != command || line[command.size()] != ' ')
        return std::nullopt;
    std::string_view key = line.substr(command.size() + 1);
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return std::nullopt;
    return key;
}

// What psql is not given of a plain dump: a byte-order mark (psql drops
// one only at the very start, where the restore's own first line stands),
// and pg_dump's \restrict and \unrestrict lines where pg_dump writes them:
// \restrict right after the four lines of its opening comment, \unrestrict
// with the same key after its closing comment, only blank lines after it.
// Their line ends stay, so the lines keep their numbers. Any other
// \restrict or \unrestrict is a command like the rest.
detail::ByteRanges pgDumpsOwnLines(int fd, const std::string& path)
{
    constexpr std::size_t kWindow = 1024;
    detail::ByteRanges omitted;
    char head[kWindow];
    std::size_t got = readAt(fd, head, sizeof head, 0, path);
    std::string_view text(head, got);
    std::uint64_t start = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        omitted.emplace_back(0, 3);
        start = 3;
    }
    auto lines = linesOf(text.substr(start), start);
    // The window's last piece may be a line cut by the window.
    static constexpr std::string_view kOpening[] = {"--", "-- PostgreSQL database dump", "--", ""};
    if (lines.size() < 6 || !std::equal(std::begin(kOpening), std::end(kOpening), lines.begin(),
                                        [](std::string_view a, const Line& b) { return a == b.text; }))
        return omitted;
    auto key = keyOf(lines[4].text, "\\restrict");
    if (!key)
        return omitted;
    omitted.emplace_back(lines[4].start, lines[4].end);

    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw Error(kErrFile, path + ": " + std::strerror(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t tailStart = size > kWindow ? size - kWindow : 0;
    char tail[kWindow];
    auto tailLines = linesOf(std::string_view(tail, readAt(fd, tail, sizeof tail, tailStart, path)), tailStart);
    // The first piece is a whole line only when the window starts the file.
    std::size_t first = tailStart == 0 ? 0 : 1, i = tailLines.size();
    auto blanksBefore = [&](std::size_t at) {
        while (at > first && tailLines[at - 1].text.find_first_not_of(" \t") == std::string_view::npos)
            --at;
        return at;
    };
    i = blanksBefore(i);
    if (i == first || keyOf(tailLines[i - 1].text, "\\unrestrict") != key)
        return omitted;
    const Line& unrestrict = tailLines[--i];
    i = blanksBefore(i);
    static constexpr std::string_view kClosing[] = {"--", "-- PostgreSQL database dump complete", "--"};
    if (i < first + 3 || unrestrict.start < lines[4].end ||
        !std::equal(std::begin(kClosing), std::end(kClosing), tailLines.begin() + static_cast<std::ptrdiff_t>(i - 3),
                    [](std::string_view a, const Line& b) { return a == b.text; }))
        return omitted;
    omitted.emplace_back(unrestrict.start, unrestrict.end);
    return omitted;
}

std::uint64_t tarNumber(const unsigned char* field, std::size_t size)
{
    std::uint64_t value = 0;
    if (field[0] & 0x80) { // base-256, for members of 8 GB and more
        value = field[0] & 0x7F;
        for (std::size_t i = 1; i < size; ++i)
            value = value << 8 | field[i];
        return value;
    }
    for (std::size_t i = 0; i < size && field[i]; ++i)
        if (field[i] >= '0' && field[i] <= '7')
            value = value * 8 + (field[i] - '0');
    return value;
}

bool checkTar(int fd, const std::string& path, const std::function<bool()>& cancelled)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw Error(kErrFile, path + ": " + std::strerror(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t offset = 0;
    for (unsigned count = 0;; ++count) {
        if (count % 256 == 0 && cancelled && cancelled())
            return false;
        unsigned char header[512];
        if (offset + sizeof header > size ||
            readAt(fd, reinterpret_cast<char*>(header), sizeof header, offset, path) != sizeof header)
            throw Error(kErrFile, path + ": not a whole tar archive: it ends before its end-of-archive marker "
                                         "(cut short)");
        if (std::all_of(std::begin(header), std::end(header), [](unsigned char b) { return b == 0; }))
            return true;
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < sizeof header; ++i)
            sum += i >= 148 && i < 156 ? ' ' : header[i];
        if (sum != tarNumber(header + 148, 8))
            throw Error(kErrFile, path + ": damaged tar archive: the member header at byte " +
                                      std::to_string(offset) + " is corrupt");
        std::uint64_t length = tarNumber(header + 124, 12);
        std::string name(reinterpret_cast<const char*>(header), strnlen(reinterpret_cast<const char*>(header), 100));
        if (offset + sizeof header + length > size)
            throw Error(kErrFile, path + ": not a whole tar archive: member \"" + name + "\" is cut short");
        offset += sizeof header + (length + 511) / 512 * 512;
    }
}

// How pg_dump ends a table's data: COPY data with its end marker, INSERT
// statements with a blank line, or an empty table's INSERT form.
bool endsLikeTableData(const std::string& end, std::uint64_t length)
{
    auto endsWith = [&](const std::string& suffix) {
        return end.size() >= suffix.size() && end.compare(end.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return endsWith("\\.\n\n\n") || endsWith(";\n\n\n") || (length == 2 && end == "\n\n");
}

// Keeps the last bytes of a stream for endsLikeTableData.
void keepEnd(std::string& end, const char* data, std::size_t size)
{
    end.append(data, size);
    if (end.size() > 8)
        end.erase(0, end.size() - 8);
}

bool checkDirectoryFile(const fs::path& file, const std::function<bool()>& cancelled)
{
    std::string name = file.filename().string();
    bool compressed = name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
    std::string plainName = compressed ? name.substr(0, name.size() - 3) : name;
    // A table's data is <number>.dat; large objects and their list are
    // named otherwise.
    std::size_t digits = plainName.size() > 4 ? plainName.size() - 4 : 0;
    bool isTableData = digits > 0 && plainName.compare(digits, 4, ".dat") == 0 &&
                       std::all_of(plainName.begin(), plainName.begin() + static_cast<std::ptrdiff_t>(digits),
                                   [](char c) { return c >= '0' && c <= '9'; });
    if (!compressed && !isTableData)
        return true;

    winapi::FileForReading in = openDumpFile(file.string());
    std::string end;
    std::uint64_t length = 0;
    if (!compressed) {
        length = static_cast<std::uint64_t>(in.Status().st_size);
        char last[8] = {};
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof last));
        keepEnd(end, last, readAt(in.Fd(), last, n, length - n, file.string()));
    } else {
        z_stream z{};
        if (inflateInit2(&z, 15 + 16) != Z_OK)
            throw Error(kErrFile, file.string() + ": the decompressor cannot start");
        std::vector<unsigned char> input(kChunk), output(kChunk);
        int status = Z_OK;
        bool ok = true;
        std::uint64_t offset = 0;
        while (ok) {
            if (cancelled && cancelled()) {
                inflateEnd(&z);
                return false;
            }
            std::size_t got = 0;
            try {
                got = readAt(in.Fd(), reinterpret_cast<char*>(input.data()), input.size(), offset, file.string());
            } catch (...) {
                inflateEnd(&z);
                throw;
            }
            offset += got;
            z.next_in = input.data();
            z.avail_in = static_cast<uInt>(got);
            if (z.avail_in == 0)
                break;
            while (z.avail_in > 0) {
                if (status == Z_STREAM_END) // a further gzip member
                    inflateReset(&z);
                z.next_out = output.data();
                z.avail_out = static_cast<uInt>(output.size());
                status = inflate(&z, Z_NO_FLUSH);
                std::size_t produced = output.size() - z.avail_out;
                length += produced;
                keepEnd(end, reinterpret_cast<const char*>(output.data()), produced);
                if (status != Z_OK && status != Z_STREAM_END) {
                    ok = false;
                    break;
                }
            }
        }
        inflateEnd(&z);
        if (!ok || status != Z_STREAM_END)
            throw Error(kErrFile, file.string() + ": cut short or damaged (its compressed data does not end whole)");
    }
    if (isTableData && !endsLikeTableData(end, length))
        throw Error(kErrFile, file.string() + ": cut short (the table data does not end as pg_dump ends it)");
    return true;
}

bool checkDirectory(const std::string& path, const std::function<bool()>& cancelled)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path, ec)) {
        std::error_code typeError;
        if (entry.is_regular_file(typeError) && !checkDirectoryFile(entry.path(), cancelled))
            return false;
    }
    if (ec)
        throw Error(kErrFile, path + ": " + ec.message());
    return true;
}

} // namespace

bool Restore::CheckWhole(const std::string& path, Format format, const std::function<bool()>& cancelled)
{
    if (format == Format::Directory)
        return checkDirectory(path, cancelled);
    winapi::FileForReading file = openDumpFile(path);
    return CheckWhole(file.Fd(), path, format, cancelled, nullptr);
}

bool Restore::CheckWhole(int fd, const std::string& path, Format format, const std::function<bool()>& cancelled,
                         Omitted* omitted)
{
    switch (format) {
    case Format::Plain: {
        detail::ByteRanges own = pgDumpsOwnLines(fd, path);
        detail::DumpText text(fd, path, own);
        if (!PlainDumpScan(text, path).run(cancelled))
            return false;
        if (omitted)
            *omitted = std::move(own);
        return true;
    }
    case Format::Tar:
        return checkTar(fd, path, cancelled);
    case Format::Directory:
        return checkDirectory(path, cancelled);
    case Format::Custom:
        break;
    }
    return !(cancelled && cancelled());
}

} // namespace dmo
