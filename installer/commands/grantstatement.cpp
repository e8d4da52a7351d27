#include "installer/commands/grantstatement.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace dorvik {

namespace {

struct Token {
    enum Kind { Word, Quoted, Number, Punct, Other } kind;
    std::string text; // a word folded to lower case, a quoted name unescaped
    std::size_t begin, end;
};

bool identStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool identPart(unsigned char c) { return identStart(c) || std::isdigit(c) || c == '$'; }

// PostgreSQL's lexical rules as far as a privilege statement needs them;
// anything else (literals, operators, parameters) is one Other token.
// False for a comment, literal or quoted name left open.
bool Tokenize(const std::string& text, std::vector<Token>& tokens)
{
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
            i = text.find('\n', i);
            i = i == std::string::npos ? n : i + 1;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            int depth = 0;
            for (;;) {
                if (i + 1 >= n)
                    return false;
                if (text[i] == '/' && text[i + 1] == '*') {
                    ++depth;
                    i += 2;
                } else if (text[i] == '*' && text[i + 1] == '/') {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++i;
                }
            }
        } else if (c == '"') {
            std::string name;
            std::size_t start = i++;
            for (;;) {
                if (i >= n)
                    return false;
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
            if (name.empty())
                return false;
            tokens.push_back({Token::Quoted, name, start, i});
        } else if (c == '\'' || c == '$') {
            // A literal or a parameter: never part of a privilege
            // statement; skipped whole so that a ';' in it splits nothing.
            std::size_t start = i;
            if (c == '\'') {
                for (++i;; ++i) {
                    if (i >= n)
                        return false;
                    if (text[i] == '\'') {
                        if (i + 1 < n && text[i + 1] == '\'') {
                            ++i;
                            continue;
                        }
                        break;
                    }
                }
                ++i;
            } else {
                std::size_t close = text.find('$', i + 1);
                if (close == std::string::npos)
                    return false;
                std::string tag = text.substr(i, close - i + 1);
                std::size_t endTag = text.find(tag, close + 1);
                if (endTag == std::string::npos)
                    return false;
                i = endTag + tag.size();
            }
            tokens.push_back({Token::Other, text.substr(start, i - start), start, i});
        } else if (identStart(c)) {
            std::size_t start = i;
            std::string word;
            while (i < n && identPart(static_cast<unsigned char>(text[i]))) {
                char ch = text[i++];
                word += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
            }
            // A quote right after a word is a typed literal (E'', U&"").
            if (i < n && (text[i] == '\'' || text[i] == '&')) {
                tokens.push_back({Token::Other, word, start, i});
                continue;
            }
            tokens.push_back({Token::Word, word, start, i});
        } else if (std::isdigit(c)) {
            std::size_t start = i;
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
    return true;
}

class StatementParser {
public:
    StatementParser(const std::vector<Token>& tokens, std::size_t begin, std::size_t end, std::int32_t kind)
        : m_t(tokens), m_pos(begin), m_end(end), m_kind(kind)
    {
    }

    // The GRANTED token of the grantor's clause, when there is one.
    std::size_t Granted() const { return m_granted; }

    // Empty when the statement is one privilege statement on the object.
    std::string Parse(GrantStatement& out, const std::string& schema, const std::string& name)
    {
        const bool routine = m_kind == 3 || m_kind == 4;
        if (word("revoke"))
            out.revoke = true;
        else if (!word("grant"))
            return "not a GRANT or REVOKE";
        if (out.revoke && word("grant") && !(word("option") && word("for")))
            return "not a privilege statement";
        bool onObject = false;
        for (std::size_t k = m_pos; k < m_end; ++k)
            onObject = onObject || (m_t[k].kind == Token::Word && m_t[k].text == "on");
        if (!onObject)
            return "not a grant of privileges on an object (a role's membership or option)";
        if (std::string why = privileges(out, routine); !why.empty())
            return why;
        if (!word("on"))
            return "not a grant of privileges on an object (a role's membership or option)";
        if (routine) {
            if (!word("routine") && !word("function") && !(m_kind == 3 && word("procedure")))
                return "not on a " + std::string(m_kind == 3 ? "procedure" : "function");
        } else {
            word("table");
        }
        std::string objectSchema, objectName;
        if (!identifier(objectSchema) || !punct(".") || !identifier(objectName))
            return "not on an object named with its schema";
        if (punct("."))
            return "on another object";
        if (routine && !arguments())
            return "not on a routine with its arguments";
        if (objectSchema != schema || objectName != name)
            return "on another object";
        if (punct(","))
            return "on more than one object";
        if (!word(out.revoke ? "from" : "to"))
            return "not a privilege statement";
        do {
            std::string grantee;
            word("group");
            if (peekWord("public")) {
                ++m_pos;
            } else if (!identifier(grantee)) {
                return "not a privilege statement";
            }
            out.grantees.push_back(grantee);
        } while (punct(","));
        if (!out.revoke && word("with") && !(word("grant") && word("option")))
            return "not a privilege statement";
        if (word("granted")) {
            m_granted = m_pos - 1;
            std::string grantor;
            if (!word("by") || !identifier(grantor))
                return "not a privilege statement";
            out.grantor = grantor;
        }
        if (out.revoke && !word("cascade"))
            word("restrict");
        if (m_pos != m_end)
            return "more than one privilege statement, or a clause of another kind";
        return {};
    }

private:
    bool atEnd() const { return m_pos >= m_end; }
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
    bool identifier(std::string& out)
    {
        if (atEnd() || (m_t[m_pos].kind != Token::Word && m_t[m_pos].kind != Token::Quoted))
            return false;
        out = m_t[m_pos++].text;
        return true;
    }
    // A routine's argument list: names, types, numbers, brackets and
    // commas in balanced parentheses.
    bool arguments()
    {
        if (!punct("("))
            return false;
        int depth = 1;
        while (!atEnd() && depth > 0) {
            const Token& t = m_t[m_pos++];
            if (t.kind == Token::Other)
                return false;
            if (t.kind == Token::Punct && t.text == "(")
                ++depth;
            else if (t.kind == Token::Punct && t.text == ")")
                --depth;
        }
        return depth == 0;
    }
    std::string privileges(GrantStatement& out, bool routine)
    {
        static const char* const relationPrivileges[] = {"select", "insert", "update", "delete",
                                                         "truncate", "references", "trigger"};
        do {
            if (atEnd() || m_t[m_pos].kind != Token::Word)
                return "not a privilege statement";
            std::string name = m_t[m_pos++].text;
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
            GrantStatement::Privilege privilege{name, {}};
            for (auto& c : privilege.name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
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
    std::size_t m_granted = 0;
};

} // namespace

std::vector<GrantStatement> ParseSavedGrants(const std::string& text, std::int32_t kind, const std::string& schema,
                                             const std::string& name, std::string& refused)
{
    refused.clear();
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens)) {
        refused = text + " : a quote or comment is left open";
        return {};
    }
    std::vector<GrantStatement> statements;
    for (std::size_t begin = 0; begin < tokens.size();) {
        std::size_t end = begin;
        while (end < tokens.size() && !(tokens[end].kind == Token::Punct && tokens[end].text == ";"))
            ++end;
        if (end > begin) {
            GrantStatement statement;
            statement.text = text.substr(tokens[begin].begin, tokens[end - 1].end - tokens[begin].begin);
            StatementParser parser(tokens, begin, end, kind);
            if (std::string why = parser.Parse(statement, schema, name); !why.empty()) {
                refused = statement.text + " : " + why;
                return {};
            }
            statement.textWithoutGrantor = statement.text;
            if (statement.grantor) {
                // The clause runs from GRANTED to the grantor's name.
                const std::size_t at = parser.Granted();
                std::size_t cut = tokens[at].begin - tokens[begin].begin;
                const std::size_t stop = tokens[at + 2].end - tokens[begin].begin;
                while (cut > 0 && std::isspace(static_cast<unsigned char>(statement.text[cut - 1])))
                    --cut;
                statement.textWithoutGrantor = statement.text.substr(0, cut) + statement.text.substr(stop);
            }
            statements.push_back(std::move(statement));
        }
        begin = end + 1;
    }
    return statements;
}

} // namespace dorvik
