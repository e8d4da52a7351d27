/*
 * Tests how saved permission text is read and replayed, with the schema "public" and the object
 * "t" as the object every record is filed under. ParseSavedGrants takes the text, a kind, that
 * schema and that name, and fills a refusal string. It returns either the statements it accepted
 * or an empty list with the reason in that string. WriteGrant turns one accepted statement back
 * into text, and its second argument leaves out the GRANTED BY clause. The second test feeds
 * WriteGrant's output back into ParseSavedGrants to check that writing and reading agree.
 */
#include "installer/commands/grantstatement.h"

#include <gtest/gtest.h>

using namespace dorvik;

// A permissions file's text is data: a record's statements replay only
// when each is one GRANT or REVOKE of its kind's privileges on the object
// the record is filed under; anything else refuses the whole record.
TEST(SavedGrants, OnlyPrivilegeStatementsOnTheFiledObjectPass)
{
    // One row per input: the record's text, the kind it is read as, and a fragment the refusal
    // must contain. The same text can pass under one kind and be refused under another, as the
    // kind-4 rows show.
    const struct {
        // A std::string rather than a const char*, so that rows can hold an embedded NUL, which a
        // C string would cut short.
        std::string text;
        std::int32_t kind;
        // Only a fragment is given, so a row pins down the cause (a comment, a keyword role,
        // another object) without fixing the message's full wording.
        const char* refused; // nullptr: passes
    } cases[] = {
        // What the save writes, and what a file written by hand may hold.
        {"GRANT SELECT, INSERT ON TABLE \"public\".\"t\" TO \"r1\";\r\nGRANT DELETE ON TABLE \"public\".\"t\" TO "
         "\"r2\" WITH GRANT OPTION;\r\n", 1, nullptr},
        {"GRANT UPDATE (\"a\", \"b c\") ON TABLE \"public\".\"t\" TO \"r2\" GRANTED BY \"r1\";", 1, nullptr},
        {"grant all privileges on public.T to PUBLIC, group r1", 1, nullptr},
        {"REVOKE GRANT OPTION FOR SELECT ON \"public\".\"t\" FROM r1 CASCADE;", 2, nullptr},
        {"REVOKE ALL ON FUNCTION \"public\".\"t\"(a integer) FROM PUBLIC;\r\nGRANT EXECUTE ON FUNCTION "
         "\"public\".\"t\"(a text, b numeric(10,2)[]) TO \"r1\";\r\n", 4, nullptr},
        {"GRANT EXECUTE ON PROCEDURE \"public\".\"t\"(a integer) TO r1\r\n", 3, nullptr},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO \"a\tb\x1B\"", 1, nullptr},
        // A second statement of another kind, in any spelling.
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO r1; ALTER ROLE evil SUPERUSER;", 1, "ALTER ROLE evil SUPERUSER"},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO r1; SELECT pg_terminate_backend(1)", 1, "not a GRANT"},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO r1 \\; DROP TABLE x", 1, "another kind"},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO r1 \"; DROP TABLE x; \"", 1, "another kind"},
        // What the server may read otherwise than this reader: comments,
        // literals, control characters between words.
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO --\r\"bob\"; ALTER ROLE evil SUPERUSER; GRANT SELECT ON TABLE "
         "\"public\".\"t\" TO\n\"bob\";", 1, "TO --\\x0D\"bob\" : a comment"},
        {"GRANT EXECUTE ON PROCEDURE \"public\".\"t\"(a integer) TO r1 /* kept */", 3, "a comment"},
        {"/* GRANT SELECT ON TABLE public.t TO r1; */ DROP TABLE public.t", 1, "a comment"},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO r1;ALTER\tROLE evil SUPERUSER", 1,
         "ALTER\\x09ROLE evil SUPERUSER : a control character (0x09)"},
        {"GRANT SELECT ON TABLE \"public\".\"t\"\vTO r1", 1, "a control character (0x0B)"},
        {std::string("GRANT SELECT ON TABLE \"public\".\"t\" TO r1;") + '\0' + "DROP TABLE x", 1, "(0x00)"},
        {std::string("GRANT SELECT ON TABLE \"public\".\"t\" TO \"r") + '\0' + "\"", 1, "(0x00)"},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO r1 '", 1, "a literal or parameter"},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO r1 E'\\'; DROP TABLE x; --'", 1, "a literal or parameter"},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO U&\"\\0072\"", 1, "a literal or parameter"},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO r1 $$; DROP TABLE x; $$", 1, "a literal or parameter"},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO \"r1", 1, "a quoted name left open"},
        // Roles the server reads otherwise than by their name.
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO CURRENT_USER", 1, "keyword current_user"},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO r1 GRANTED BY session_user", 1, "keyword session_user"},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO \"none\"", 1, "reserved role name"},
        // A role's membership or options, another object, or more than one.
        {"GRANT pg_write_server_files TO r1", 1, "not a grant of privileges on an object"},
        {"GRANT \"public\".\"t\" TO evil", 1, "not a grant of privileges on an object"},
        {"GRANT SELECT ON TABLE \"public\".\"other\" TO r1", 1, "on another object"},
        {"GRANT SELECT ON TABLE \"other\".\"t\" TO r1", 1, "on another object"},
        {"GRANT SELECT ON TABLE \"public\".\"T\" TO r1", 1, "on another object"},
        {"GRANT SELECT ON TABLE \"public\".\"t\", \"public\".\"u\" TO r1", 1, "more than one object"},
        {"GRANT SELECT ON TABLE t TO r1", 1, "named with its schema"},
        {"GRANT SELECT ON ALL TABLES IN SCHEMA public TO r1", 1, "named with its schema"},
        {"GRANT CREATE ON SCHEMA \"public\" TO r1", 1, "not one of"},
        {"GRANT CONNECT ON DATABASE x TO r1", 1, "not one of"},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO r1 WITH ADMIN OPTION", 1, "not a privilege statement"},
        {"GRANT EXECUTE ON FUNCTION \"public\".\"t\"(int) TO r1", 1, "not one of"},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO r1", 4, "not one of"},
        {"GRANT EXECUTE ON FUNCTION \"public\".\"t\" TO r1", 4, "with its arguments"},
        {"GRANT EXECUTE ON PROCEDURE \"public\".\"t\"(int) TO r1", 4, "not on a function"},
        {"GRANT EXECUTE ON FUNCTION \"public\".\"t\"(text DEFAULT 'x') TO r1", 4, "a literal or parameter"},
        {"GRANT EXECUTE ON FUNCTION \"public\".\"t\"(text = 1) TO r1", 4, "with its arguments"},
    };
    // Every row runs, so one failure still reports the rest.
    for (const auto& c : cases) {
        // Shows the failing row's input, since EXPECT messages alone do not say which row failed.
        SCOPED_TRACE(c.text);
        // A fresh string on each pass, so a reason left by an earlier row cannot make a later row
        // look refused.
        std::string refused;
        auto statements = ParseSavedGrants(c.text, c.kind, "public", "t", refused);
        // A passing row must give both an empty reason and at least one statement. An empty result
        // with no reason counts as a failure.
        if (!c.refused) {
            EXPECT_EQ(refused, "");
            EXPECT_FALSE(statements.empty());
        } else {
            // Refusal is all or nothing. A record with one bad statement yields no statements at
            // all, so nothing from it is replayed.
            EXPECT_TRUE(statements.empty());
            // The full reason is streamed on failure, so the message shows what was refused when
            // the fragment is not found.
            EXPECT_NE(refused.find(c.refused), std::string::npos) << refused;
        }
    }
}

// What runs is written again from the fields read: every name quoted as
// the server reads it, the privileges, grantees and options as keywords.
// What the save writes comes back as it was written.
TEST(SavedGrants, StatementsAreWrittenAgainFromTheirFields)
{
    // One row per input: the text, its kind, the canonical form WriteGrant must produce, and that
    // form without GRANTED BY. A null in the last field means the form is the same with or without
    // the grantor.
    const struct {
        const char* text;
        std::int32_t kind;
        // Canonical form: keywords in upper case, unquoted names folded to lower case and then
        // quoted, PUBLIC and "public" both written as the keyword, and GROUP dropped. RESTRICT is
        // omitted while CASCADE is kept, and argument types are lower-cased with their spacing
        // normalized.
        const char* written;
        // Set only where the input names a grantor; in every row here that is exactly the rows
        // that set it.
        const char* withoutGrantor;
    } cases[] = {
        {"GRANT SELECT, INSERT ON TABLE \"public\".\"t\" TO \"r1\"", 1,
         "GRANT SELECT, INSERT ON TABLE \"public\".\"t\" TO \"r1\"", nullptr},
        {"GRANT SELECT (\"a\") ON TABLE \"public\".\"t\" TO \"r 2\" WITH GRANT OPTION GRANTED BY \"R1\"", 1,
         "GRANT SELECT (\"a\") ON TABLE \"public\".\"t\" TO \"r 2\" WITH GRANT OPTION GRANTED BY \"R1\"",
         "GRANT SELECT (\"a\") ON TABLE \"public\".\"t\" TO \"r 2\" WITH GRANT OPTION"},
        {"grant all privileges (A, \"B\"\"c\"), delete on Public.T to public, \"public\", group R1, \"Mixed\"", 2,
         "GRANT ALL (\"a\", \"B\"\"c\"), DELETE ON TABLE \"public\".\"t\" TO PUBLIC, PUBLIC, \"r1\", \"Mixed\"", nullptr},
        {"revoke grant option for select on \"public\".t from r1 granted by \"G\" cascade", 1,
         "REVOKE GRANT OPTION FOR SELECT ON TABLE \"public\".\"t\" FROM \"r1\" GRANTED BY \"G\" CASCADE",
         "REVOKE GRANT OPTION FOR SELECT ON TABLE \"public\".\"t\" FROM \"r1\" CASCADE"},
        {"REVOKE ALL ON FUNCTION \"public\".\"t\"(a integer) FROM PUBLIC RESTRICT", 4,
         "REVOKE ALL ON FUNCTION \"public\".\"t\"(a integer) FROM PUBLIC", nullptr},
        {"GRANT EXECUTE ON routine public.T(\"Arg\"\"X\" Character  Varying, b Numeric(10,2)[], VARIADIC "
         "\"s\".\"typ\"[]) TO r1", 4,
         "GRANT EXECUTE ON ROUTINE \"public\".\"t\"(\"Arg\"\"X\" character varying, b numeric(10, 2)[], variadic "
         "\"s\".\"typ\"[]) TO \"r1\"", nullptr},
        {"GRANT EXECUTE ON PROCEDURE \"public\".\"t\"() TO \"a\tb\"", 3,
         "GRANT EXECUTE ON PROCEDURE \"public\".\"t\"() TO \"a\tb\"", nullptr},
    };
    // The same schema and object name as the first test, so each input must already pass the
    // filed-object check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string refused;
        auto statements = ParseSavedGrants(c.text, c.kind, "public", "t", refused);
        // ASSERT rather than EXPECT, because the indexing below needs exactly one statement. A
        // fatal failure returns from the whole test body, which skips the remaining rows.
        ASSERT_EQ(statements.size(), 1u) << refused;
        // The one-argument call must give the same result as passing true, as the null
        // withoutGrantor rows confirm.
        EXPECT_EQ(WriteGrant(statements[0]), c.written);
        // Leaving out the grantor removes only the GRANTED BY clause; CASCADE and WITH GRANT
        // OPTION stay in place.
        EXPECT_EQ(WriteGrant(statements[0], false), c.withoutGrantor ? c.withoutGrantor : c.written);
        // What is written reads back to the same fields.
        auto again = ParseSavedGrants(WriteGrant(statements[0]) + ";\r\n", c.kind, "public", "t", refused);
        // The refusal string from the first parse is reused here. A failure at this point prints
        // whatever the re-parse left in it.
        ASSERT_EQ(again.size(), 1u) << refused;
        // Comparing with the same expected text shows that the canonical form is stable: reading
        // and writing it a second time changes nothing.
        EXPECT_EQ(WriteGrant(again[0]), c.written);
    }
}
