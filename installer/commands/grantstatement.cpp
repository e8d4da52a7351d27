/*
 * Reads the text of one permissions record into GrantStatement fields, and writes SQL back from
 * those fields only. Tokenize splits the whole text first and stops at the first token outside its
 * small lexical set. ParseSavedGrants then cuts the tokens at each ';' and gives every slice to a
 * StatementParser, which moves a cursor over the tokens and fills one GrantStatement. WriteTokens
 * writes a routine's argument tokens again, and WriteGrant builds the statement from the fields.
 * Any refusal ends the whole read with an empty list, and the offending statement goes into
 * `refused` with its control characters escaped.
 */
#include "installer/commands/grantstatement.h"

#include "dmo/quote.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace dorvik {

namespace {

// begin and end are byte offsets into the source text, with end one past the token's last byte.
// ParseSavedGrants uses them to cut out the text of a refused statement.
struct Token {
    enum Kind { Word, Quoted, Number, Punct, Other } kind;
    std::string text; // a word folded to lower case, a quoted name unescaped
    std::size_t begin, end;
};

// Bytes 0x80 and above count as letters, so UTF-8 names read as words. Their bytes stay as they
// are, because only A-Z are folded.
bool identStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
// '$' may continue a word, but a '$' that starts a token is refused as a parameter.
bool identPart(unsigned char c) { return identStart(c) || std::isdigit(c) || c == '$'; }
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// PostgreSQL's lexical rules as far as a privilege statement needs them.
// Only blanks and line ends may stand between tokens: a comment, a literal
// or parameter, or a control character outside a quoted name is refused
// (the reason comes back, with `at` on it), as no save writes them and the
// server may read them otherwise than this reader does.
std::string Tokenize(const std::string& text, std::vector<Token>& tokens, std::size_t& at)
{
    const std::size_t n = text.size();
    std::size_t i = 0;
    auto refuse = [&](std::size_t where, std::string why) {
        at = where;
        return why;
    };
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A tab is not one of these blanks. It falls to the control check below and is refused.
        if (c == ' ' || c == '\r' || c == '\n') {
            ++i;
        } else if (isControl(c)) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", c);
            return refuse(i, std::string("a control character (") + code + ")");
        } else if ((c == '-' && i + 1 < n && text[i + 1] == '-') || (c == '/' && i + 1 < n && text[i + 1] == '*')) {
            return refuse(i, "a comment");
        } else if (c == '"') {
            // Inside a quoted name, every byte except NUL and '"' is kept, line ends included. A
            // doubled quote gives one: "a""b" reads as a"b, and the token runs from the opening
            // quote to just past the closing one.
            std::string name;
            std::size_t start = i++;
            for (;;) {
                if (i >= n)
                    return refuse(start, "a quoted name left open");
                if (text[i] == '\0')
                    return refuse(i, "a control character (0x00)");
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        name += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += text[i++];
            }
            // "" is refused, since a name cannot be empty.
            if (name.empty())
                return refuse(start, "an empty quoted name");
            tokens.push_back({Token::Quoted, name, start, i});
        } else if (c == '\'' || c == '$') {
            return refuse(i, "a literal or parameter");
        } else if (identStart(c)) {
            std::size_t start = i;
            std::string word;
            while (i < n && identPart(static_cast<unsigned char>(text[i]))) {
                char ch = text[i++];
                // Only ASCII A-Z are folded: FOO and Foo both become foo, while a quoted "Foo"
                // stays Foo.
                word += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
            }
            // A quote right after a word is a typed literal (E'', U&"").
            if (i < n && (text[i] == '\'' || text[i] == '&'))
                return refuse(start, "a literal or parameter");
            tokens.push_back({Token::Word, word, start, i});
        } else if (std::isdigit(c)) {
            std::size_t start = i;
            // A number takes digits and dots only, so 1.5.2 is one token. A sign or an exponent is
            // not part of it.
            while (i < n && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.'))
                ++i;
            tokens.push_back({Token::Number, text.substr(start, i - start), start, i});
        } else if (std::strchr("(),.;[]", static_cast<char>(c))) {
            tokens.push_back({Token::Punct, std::string(1, static_cast<char>(c)), i, i + 1});
            ++i;
        } else {
            tokens.push_back({Token::Other, std::string(1, static_cast<char>(c)), i, i + 1});
            ++i;
        }
    }
    // An empty string means success; `at` is then left untouched.
    return {};
}

// Tokens written again as the server reads them: a blank between two
// names, ", " after a comma, quoted names quoted anew.
std::string WriteTokens(const std::vector<Token>& tokens, std::size_t begin, std::size_t end)
{
    // Punctuation gets no blank around it except the one after a comma. The tokens numeric ( 10 ,
    // 2 ) are written as numeric(10, 2), and text [ ] as text[].
    std::string out;
    bool afterName = false;
    for (std::size_t k = begin; k < end; ++k) {
        const Token& t = tokens[k];
        if (t.kind == Token::Punct) {
            out += t.text == "," ? ", " : t.text;
            afterName = false;
            continue;
        }
        if (afterName)
            out += ' ';
        out += t.kind == Token::Quoted ? dmo::QuoteIdent(t.text) : t.text;
        afterName = true;
    }
    return out;
}

// m_pos moves forward only when word, punct or identifier match. m_end stops before the
// statement's ';'. The parser keeps a reference to the token vector, which must outlive it.
class StatementParser {
public:
    StatementParser(const std::vector<Token>& tokens, std::size_t begin, std::size_t end, std::int32_t kind)
        : m_t(tokens), m_pos(begin), m_end(end), m_kind(kind)
    {
    }

    // Empty when the statement is one privilege statement on the object.
    std::string Parse(GrantStatement& out, const std::string& schema, const std::string& name)
    {
        // Kinds 3 and 4 are routines. Any other kind is read as a table or view.
        const bool routine = m_kind == 3 || m_kind == 4;
        if (word("revoke"))
            out.revoke = true;
        else if (!word("grant"))
            return "not a GRANT or REVOKE";
        if (out.revoke && word("grant")) {
            if (!(word("option") && word("for")))
                return "not a privilege statement";
            out.grantOptionFor = true;
        }
        // A statement with no unquoted ON, such as GRANT admin TO bob, grants role membership and
        // is refused. A quoted "on" is a Quoted token and does not count.
        bool onObject = false;
        for (std::size_t k = m_pos; k < m_end; ++k)
            onObject = onObject || (m_t[k].kind == Token::Word && m_t[k].text == "on");
        if (!onObject)
            return "not a grant of privileges on an object (a role's membership or option)";
        if (std::string why = privileges(out, routine); !why.empty())
            return why;
        if (!word("on"))
            return "not a grant of privileges on an object (a role's membership or option)";
        // ROUTINE and FUNCTION are accepted for both routine kinds, but PROCEDURE only for kind 3.
        if (routine) {
            if (word("routine"))
                out.target = GrantStatement::Target::Routine;
            else if (word("function"))
                out.target = GrantStatement::Target::Function;
            else if (m_kind == 3 && word("procedure"))
                out.target = GrantStatement::Target::Procedure;
            else
                return "not on a " + std::string(m_kind == 3 ? "procedure" : "function");
        } else {
            // TABLE is optional. Another keyword, such as SEQUENCE in ON SEQUENCE s.x, is read as
            // the schema, and the missing '.' after it then refuses the statement.
            word("table");
        }
        // An unqualified name is refused: the object must be written exactly as schema.name.
        if (!identifier(out.schema) || !punct(".") || !identifier(out.name))
            return "not on an object named with its schema";
        // A third part, as in a.b.c, names something other than the filed object.
        if (punct("."))
            return "on another object";
        if (routine && !arguments(out.arguments))
            return "not on a routine with its arguments";
        // The comparison uses folded names: an unquoted S.T matches a schema s and a name t.
        if (out.schema != schema || out.name != name)
            return "on another object";
        if (punct(","))
            return "on more than one object";
        if (!word(out.revoke ? "from" : "to"))
            return "not a privilege statement";
        do {
            // GROUP is optional before each grantee and is not kept.
            word("group");
            std::string grantee;
            if (std::string why = role(grantee); !why.empty())
                return why;
            // The token text is compared, so both public and a quoted "public" become "", which
            // WriteGrant writes as PUBLIC.
            out.grantees.push_back(grantee == "public" ? "" : grantee);
        } while (punct(","));
        if (!out.revoke && word("with")) {
            if (!(word("grant") && word("option")))
                return "not a privilege statement";
            out.withGrantOption = true;
        }
        // GRANTED BY is read on both GRANT and REVOKE.
        if (word("granted")) {
            std::string grantor;
            if (!word("by"))
                return "not a privilege statement";
            if (std::string why = role(grantor); !why.empty())
                return why;
            out.grantor = grantor;
        }
        // RESTRICT is consumed but not recorded, so WriteGrant never writes it.
        if (out.revoke) {
            if (word("cascade"))
                out.cascade = true;
            else
                word("restrict");
        }
        if (m_pos != m_end)
            return "more than one privilege statement, or a clause of another kind";
        return {};
    }

private:
    bool atEnd() const { return m_pos >= m_end; }
    // Keywords are matched against folded words, so GRANT and grant are the same. A quoted "grant"
    // is a Quoted token and never matches.
    bool peekWord(const char* w) const { return !atEnd() && m_t[m_pos].kind == Token::Word && m_t[m_pos].text == w; }
    bool word(const char* w)
    {
        if (!peekWord(w))
            return false;
        ++m_pos;
        return true;
    }
    bool punct(const char* p)
    {
        if (atEnd() || m_t[m_pos].kind != Token::Punct || m_t[m_pos].text != p)
            return false;
        ++m_pos;
        return true;
    }
    // A Word that is also a keyword is accepted as a name here.
    bool identifier(std::string& out)
    {
        if (atEnd() || (m_t[m_pos].kind != Token::Word && m_t[m_pos].kind != Token::Quoted))
            return false;
        out = m_t[m_pos++].text;
        return true;
    }
    // A role as the server reads one: a name, where the words CURRENT_USER
    // and the like stand for no role of that name.
    std::string role(std::string& out)
    {
        // Only unquoted words are checked here. A quoted "current_user" is a Quoted token and
        // passes as an ordinary role name.
        if (!atEnd() && m_t[m_pos].kind == Token::Word) {
            for (const char* keyword : {"current_user", "current_role", "session_user", "user"})
                if (m_t[m_pos].text == keyword)
                    return "a role named by the keyword " + m_t[m_pos].text;
        }
        if (!identifier(out))
            return "not a privilege statement";
        // Both none and a quoted "none" are refused, since the token text is the same.
        if (out == "none")
            return "the reserved role name none";
        return {};
    }
    // A routine's argument list: names, types, numbers, brackets and
    // commas in balanced parentheses, written again.
    bool arguments(std::string& out)
    {
        // The loop ends right after the ')' that matches, so m_pos - 1 is that ')' and is left
        // out. f(integer, text[]) gives integer, text[], and () gives an empty string.
        if (!punct("("))
            return false;
        const std::size_t begin = m_pos;
        int depth = 1;
        while (!atEnd() && depth > 0) {
            const Token& t = m_t[m_pos++];
            // Other tokens, such as '*' or '=', cannot be written again through WriteTokens as the
            // server would read them, so the list is refused.
            if (t.kind == Token::Other || (t.kind == Token::Punct && t.text == ";"))
                return false;
            if (t.kind == Token::Punct && t.text == "(")
                ++depth;
            else if (t.kind == Token::Punct && t.text == ")")
                --depth;
        }
        // The tokens ran out before every '(' was closed.
        if (depth != 0)
            return false;
        out = WriteTokens(m_t, begin, m_pos - 1);
        return true;
    }
    std::string privileges(GrantStatement& out, bool routine)
    {
        static const char* const relationPrivileges[] = {"select", "insert", "update", "delete",
                                                         "truncate", "references", "trigger"};
        do {
            if (atEnd() || m_t[m_pos].kind != Token::Word)
                return "not a privilege statement";
            std::string name = m_t[m_pos++].text;
            // ALL, with an optional PRIVILEGES, is known for every kind. A routine accepts only
            // EXECUTE otherwise.
            bool known = name == "all";
            if (name == "all")
                word("privileges");
            else if (routine)
                known = name == "execute";
            else
                known = std::any_of(std::begin(relationPrivileges), std::end(relationPrivileges),
                                    [&](const char* p) { return name == p; });
            if (!known)
                return "a privilege that is not one of " +
                       std::string(routine ? "a routine's" : "a table's or view's") + " (" + name + ")";
            // Names are kept in upper case for writing: all becomes ALL, and PRIVILEGES is
            // dropped.
            GrantStatement::Privilege privilege{name, {}};
            for (auto& c : privilege.name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // Only tables and views take column lists. For EXECUTE(x), the '(' is left unread, and
            // the check for ON then refuses the statement.
            if (!routine && punct("(")) {
                do {
                    std::string column;
                    if (!identifier(column))
                        return "not a privilege statement";
                    privilege.columns.push_back(column);
                } while (punct(","));
                if (!punct(")"))
                    return "not a privilege statement";
            }
            out.privileges.push_back(std::move(privilege));
        } while (punct(","));
        return {};
    }

    const std::vector<Token>& m_t;
    std::size_t m_pos, m_end;
    std::int32_t m_kind;
};

// A refused statement as the log shows it: control characters by their
// codes, so that a line end in it cannot pass for a line of the log.
std::string Shown(const std::string& text)
{
    // Every control byte becomes \xNN: "a", a line end, "b" is shown as a\x0Ab.
    std::string out;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (isControl(c)) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        } else {
            out += ch;
        }
    }
    return out;
}

std::string Trimmed(const std::string& text)
{
    // Only blanks and line ends are stripped, from both ends; text made only of them becomes
    // empty.
    const char* blank = " \r\n";
    std::size_t first = text.find_first_not_of(blank);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

} // namespace

std::vector<GrantStatement> ParseSavedGrants(const std::string& text, std::int32_t kind, const std::string& schema,
                                             const std::string& name, std::string& refused)
{
    // refused is cleared first, so an empty refused with an empty list means the text held no
    // statement.
    refused.clear();
    std::vector<Token> tokens;
    std::size_t at = 0;
    if (std::string why = Tokenize(text, tokens, at); !why.empty()) {
        // The statement it stands in: from the last ';' read before it.
        std::size_t begin = 0;
        // The tokens read before the error are what `tokens` holds, so the last ';' among them
        // starts the shown statement. It ends at the next ';' at or after `at`, or at the end of
        // the text. In GRANT SELECT ON s.t TO a; GRANT x -- c, the refusal shows GRANT x -- c : a
        // comment.
        for (const Token& t : tokens)
            if (t.kind == Token::Punct && t.text == ";")
                begin = t.end;
        std::size_t end = text.find(';', at);
        refused = Shown(Trimmed(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin))) +
                  " : " + why;
        return {};
    }
    std::vector<GrantStatement> statements;
    for (std::size_t begin = 0; begin < tokens.size();) {
        std::size_t end = begin;
        while (end < tokens.size() && !(tokens[end].kind == Token::Punct && tokens[end].text == ";"))
            ++end;
        // Empty slices, from ;; or a trailing ';', are skipped.
        if (end > begin) {
            GrantStatement statement;
            StatementParser parser(tokens, begin, end, kind);
            if (std::string why = parser.Parse(statement, schema, name); !why.empty()) {
                // The shown text runs from the first token's start to the last token's end, so no
                // blanks around it are kept.
                refused = Shown(text.substr(tokens[begin].begin, tokens[end - 1].end - tokens[begin].begin)) + " : " +
                          why;
                return {};
            }
            statements.push_back(std::move(statement));
        }
        begin = end + 1;
    }
    return statements;
}

std::string WriteGrant(const GrantStatement& s, bool withGrantor)
{
    // SELECT limited to columns a and b, followed by INSERT, is written as SELECT (a, b), INSERT,
    // with each column quoted.
    std::string text = s.revoke ? "REVOKE " : "GRANT ";
    if (s.grantOptionFor)
        text += "GRANT OPTION FOR ";
    for (std::size_t i = 0; i < s.privileges.size(); ++i) {
        const auto& privilege = s.privileges[i];
        text += (i ? ", " : "") + privilege.name;
        for (std::size_t k = 0; k < privilege.columns.size(); ++k)
            text += (k ? ", " : " (") + dmo::QuoteIdent(privilege.columns[k]);
        if (!privilege.columns.empty())
            text += ")";
    }
    // This array is indexed by the Target value, so it must stay in the enum's order.
    static const char* const targets[] = {"TABLE", "FUNCTION", "PROCEDURE", "ROUTINE"};
    text += std::string(" ON ") + targets[static_cast<int>(s.target)] + " " + dmo::QuoteQualified(s.schema, s.name);
    // Every target except a table gets its argument list in parentheses, even when the list is
    // empty.
    if (s.target != GrantStatement::Target::Table)
        text += "(" + s.arguments + ")";
    text += s.revoke ? " FROM " : " TO ";
    for (std::size_t i = 0; i < s.grantees.size(); ++i)
        text += (i ? ", " : "") + (s.grantees[i].empty() ? std::string("PUBLIC") : dmo::QuoteIdent(s.grantees[i]));
    if (s.withGrantOption)
        text += " WITH GRANT OPTION";
    // With withGrantor false, the clause is left out but the grantor stays in the fields.
    if (withGrantor && s.grantor)
        text += " GRANTED BY " + dmo::QuoteIdent(*s.grantor);
    // Only the parser's REVOKE path ever sets cascade.
    if (s.cascade)
        text += " CASCADE";
    return text;
}

} // namespace dorvik
