#include "installer/commands/grantstatement.h"

#include <gtest/gtest.h>

using namespace dorvik;

// A permissions file's text is data: a record's statements replay only
// when each is one GRANT or REVOKE of its kind's privileges on the object
// the record is filed under; anything else refuses the whole record.
TEST(SavedGrants, OnlyPrivilegeStatementsOnTheFiledObjectPass)
{
    const struct {
        const char* text;
        std::int32_t kind;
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
        {"GRANT EXECUTE ON PROCEDURE \"public\".\"t\"(a integer) TO r1 /* kept */ -- note\n", 3, nullptr},
        // A second statement of another kind, in any spelling.
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO r1; ALTER ROLE evil SUPERUSER;", 1, "ALTER ROLE evil SUPERUSER"},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO r1;ALTER\tROLE evil SUPERUSER", 1, "not a GRANT or REVOKE"},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO r1; SELECT pg_terminate_backend(1)", 1, "not a GRANT"},
        {"/* GRANT SELECT ON TABLE public.t TO r1; */ DROP TABLE public.t", 1, "not a GRANT"},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO r1 \\; DROP TABLE x", 1, "another kind"},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO r1 \"; DROP TABLE x; \"", 1, "another kind"},
        {"GRANT SELECT ON TABLE \"public\".\"t\" TO r1 '", 1, "left open"},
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
        {"GRANT EXECUTE ON FUNCTION \"public\".\"t\"(text DEFAULT 'x') TO r1", 4, "with its arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string refused;
        auto statements = ParseSavedGrants(c.text, c.kind, "public", "t", refused);
        if (!c.refused) {
            EXPECT_EQ(refused, "");
            EXPECT_FALSE(statements.empty());
        } else {
            EXPECT_TRUE(statements.empty());
            EXPECT_NE(refused.find(c.refused), std::string::npos) << refused;
        }
    }
}

TEST(SavedGrants, TheGrantorIsReadAndCanBeLeftOut)
{
    std::string refused;
    auto statements = ParseSavedGrants("GRANT SELECT (\"a\") ON TABLE \"public\".\"t\" TO \"r 2\" WITH GRANT OPTION "
                                       "GRANTED BY \"R1\";\r\nREVOKE ALL ON TABLE \"public\".\"t\" FROM PUBLIC;\r\n",
                                       1, "public", "t", refused);
    ASSERT_EQ(statements.size(), 2u) << refused;
    const auto& grant = statements[0];
    EXPECT_FALSE(grant.revoke);
    ASSERT_EQ(grant.privileges.size(), 1u);
    EXPECT_EQ(grant.privileges[0].name, "SELECT");
    EXPECT_EQ(grant.privileges[0].columns, std::vector<std::string>{"a"});
    EXPECT_EQ(grant.grantees, std::vector<std::string>{"r 2"});
    EXPECT_EQ(grant.grantor, "R1");
    EXPECT_EQ(grant.textWithoutGrantor, "GRANT SELECT (\"a\") ON TABLE \"public\".\"t\" TO \"r 2\" WITH GRANT OPTION");
    EXPECT_TRUE(statements[1].revoke);
    EXPECT_EQ(statements[1].grantees, std::vector<std::string>{""});
    EXPECT_FALSE(statements[1].grantor);
    EXPECT_EQ(statements[1].text, "REVOKE ALL ON TABLE \"public\".\"t\" FROM PUBLIC");
}
