// The login dialog's rules on data sources of its own: temporary system and
// user odbc.ini files with PostgreSQL and SQLite sources, the setting store
// in a temporary folder.
#include "odbc/data/core/databaseex.h"
#include "odbc/dialogs/core/logindlg.h"
#include "odbc/data/core/listfillers.h"
#include "odbc/data/core/messages.h"

#include "profile/quillmark.h"
#include "tests/odbc/datasources.h"
#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace kelm::test;

namespace {

// Must be in place before the first ODBC call of the process.
class LoginSources : public ::testing::Environment {
public:
    // This runs once before the first test: six sources go into the system file and UserSrc into
    // the user's file, all but KelmPg and LongDriver sharing one SQLite file.
    void SetUp() override
    {
        dir = std::make_unique<TempDir>();
        std::string db = (*dir / "lite.db").string();
        UseOwnDataSources(*dir,
                          "[KelmPg]\nDriver=PostgreSQL Unicode\nServername=localhost\nDatabase=kelm\n\n"
                          "[kelmlite]\nDriver=SQLite3\nDatabase=" + db + "\n\n"
                          "[Trusted]\nDriver=SQLite3\nDatabase=" + db + "\nTrusted_Connection=yes\n\n"
                          "[Other]\nDriver=SQLite\nDatabase=" + db + "\n\n"
                          // A driver description far past the old 256-byte buffer.
                          "[LongDriver]\nDriver=" + std::string(300, 'd') + "\n\n"
                          "[Zafter]\nDriver=SQLite3\nDatabase=" + db + "\n\n",
                          "[UserSrc]\nDriver=SQLite3\nDatabase=" + db + "\n\n");
        // Both folders the setting store reads, the user's and the common one.
        setenv("XDG_CONFIG_HOME", (dir->path() / "config").c_str(), 1);
        setenv("WINAPI_COMMON_APPDATA", (dir->path() / "common").c_str(), 1);
        // With this locale the dialog's texts and messages come out in Russian, which the expected
        // strings below rely on.
        setenv("LC_ALL", "ru_RU.UTF-8", 1);
    }
    // The temporary folder with both odbc.ini files and the settings is removed only after the
    // last test.
    void TearDown() override { dir.reset(); }
    std::unique_ptr<TempDir> dir;
};

const auto* const g_sources = ::testing::AddGlobalTestEnvironment(new LoginSources);

// While a Messages object lives, each message's text and style is recorded and answered with IDOK;
// the destructor removes the handler, so it never outlives these vectors.
struct Messages {
    Messages()
    {
        SetOrvoMessageHandler([this](const std::string& text, long style) {
            shown.push_back(text);
            styles.push_back(style);
            return IDOK;
        });
    }
    ~Messages() { SetOrvoMessageHandler(nullptr); }
    std::vector<std::string> shown;
    std::vector<long> styles;
};

// The driver filter most dialog cases use; its two entries are passed with a count of 2.
const char* const kKelmDrivers[] = {"PostgreSQL Unicode", "SQLite3"};

// Must run before the setting store is set up (the next test does that).
TEST(LoginDialog, OkBeforeTheSettingStoreExistsKeepsTheAnswersAndThrowsNothing)
{
    // The setting store's file name is still null or empty here, which is the state this case
    // needs.
    ASSERT_EQ(GetPrivateINIFileName() == nullptr || *GetPrivateINIFileName() == '\0', true);
    Messages messages;
    // With no preset and no store, the first listed source, kelmlite, is selected, and OnOK still
    // gives back the typed user.
    CLoginDlg dlg(nullptr, "Login", kKelmDrivers, 2, false, nullptr);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.TypeUser("anna");
    EXPECT_NO_THROW(dlg.OnOK());
    EXPECT_EQ(dlg.GetConnectStr(), "DSN=kelmlite;UID=anna;PWD=");
}

TEST(LoginDialog, DataSourcesListedFilteredPresetAndLocked)
{
    // withNull shows that a null entry is skipped while "sqlite3" still matches SQLite3. empty
    // holds one entry but is passed with a count of 0, so it filters everything out.
    const char* const withNull[] = {nullptr, "sqlite3"};
    const char* const empty[] = {"PostgreSQL Unicode"};
    struct Case {
        const char* what;
        const char* const* filter;
        short count;
        std::optional<std::string> preset; // nullopt: the constructor gets null
        bool lock;
        const char* exclude;
        std::vector<std::string> items;
        std::string selected;
        bool message;
        bool comboEnabled;
    };
    // The expected lists are sorted without regard to case, so kelmlite comes before KelmPg, and
    // the user's UserSrc sits among the system sources.
    const std::vector<std::string> all = {"kelmlite", "KelmPg", "LongDriver", "Other", "Trusted", "UserSrc", "Zafter"};
    const std::vector<std::string> kelm = {"kelmlite", "KelmPg", "Trusted", "UserSrc", "Zafter"};
    const std::vector<std::string> lite = {"kelmlite", "Trusted", "UserSrc", "Zafter"};
    const Case cases[] = {
        {"no filter lists all, sorted without regard to case", nullptr, 0, std::nullopt, false, nullptr, all, "kelmlite",
         false, true},
        {"the Kelm drivers", kKelmDrivers, 2, std::nullopt, false, nullptr, kelm, "kelmlite", false, true},
        {"an empty filter lists nothing", empty, 0, std::nullopt, false, nullptr, {}, "", false, true},
        {"null entries never match; case ignored", withNull, 2, std::nullopt, false, nullptr, lite, "kelmlite",
         false, true},
        {"preset found and locked", kKelmDrivers, 2, "Trusted", true, nullptr, kelm, "Trusted", false, false},
        {"preset found, not locked", kKelmDrivers, 2, "Zafter", false, nullptr, kelm, "Zafter", false, true},
        {"preset differing in case is missing", kKelmDrivers, 2, "kelmpg", true, nullptr, kelm, "kelmlite", true,
         true},
        {"preset missing", nullptr, 0, "Gone", true, nullptr, all, "kelmlite", true, true},
        {"preset filtered out", kKelmDrivers, 2, "Other", true, nullptr, kelm, "kelmlite", true, true},
        {"preset excluded counts as missing", kKelmDrivers, 2, "KelmPg", true, "KelmPg",
         {"kelmlite", "Trusted", "UserSrc", "Zafter"}, "kelmlite", true, true},
        {"excluded only, preset kept", kKelmDrivers, 2, "Zafter", true, "Trusted",
         {"kelmlite", "KelmPg", "UserSrc", "Zafter"}, "Zafter", false, false},
        {"empty preset with the lock never locks", kKelmDrivers, 2, "", true, nullptr, kelm, "kelmlite", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Messages messages;
        std::unique_ptr<CLoginDlg> dlg;
        // Only the section constructor takes a source to exclude; its preset and lock are then set
        // on the members by hand.
        if (c.exclude != nullptr) {
            dlg = std::make_unique<CLoginDlg>(nullptr, "", c.filter, c.count, c.lock,
                                              c.exclude);
            // As a DSN remembered under a section would be.
            dlg->m_strDSN = c.preset.value_or("");
            dlg->m_bLockDSN = c.lock;
        } else {
            // The other constructor takes the user, the preset source, the lock, then the filter
            // and its count.
            dlg = std::make_unique<CLoginDlg>("someone", c.preset ? c.preset->c_str() : nullptr, c.lock, nullptr,
                                              c.filter, c.count);
        }
        ASSERT_TRUE(dlg->OnInitDialog());
        EXPECT_EQ(dlg->m_dsnItems, c.items);
        // When nothing is listed, OK is disabled and no selection is checked.
        if (c.items.empty()) {
            EXPECT_FALSE(dlg->m_bOKEnabled);
            continue;
        }
        // m_nDsnSel is an index into m_dsnItems, and m_strDSN must hold the same name.
        EXPECT_EQ(dlg->m_dsnItems.at(static_cast<std::size_t>(dlg->m_nDsnSel)), c.selected);
        EXPECT_EQ(dlg->m_strDSN, c.selected);
        EXPECT_EQ(dlg->m_bDsnEnabled, c.comboEnabled);
        // A preset that is missing, excluded, filtered out or differs in case gives exactly one
        // message naming it; the first item is selected and the list stays enabled even when the
        // lock was asked for.
        if (c.message) {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0], "Запрашиваемый DSN - \"" + *c.preset + "\" отсутствует!\nВыберите DSN из списка.");
        } else {
            EXPECT_TRUE(messages.shown.empty()) << messages.shown.front();
        }
    }
}

TEST(LoginDialog, TrustedSourceShowsThePlaceholderAndGivesTheTypedUserBack)
{
    Messages messages;
    // The user "anna" and the source kelmlite are preset, with no lock.
    CLoginDlg dlg("anna", "kelmlite", false, nullptr, kKelmDrivers, 2);
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.m_userText, "anna");
    EXPECT_TRUE(dlg.m_bOKEnabled);
    // On a source that is not trusted, OK is enabled only while the user is not empty.
    dlg.TypeUser("");
    EXPECT_FALSE(dlg.m_bOKEnabled); // no user, no OK
    dlg.TypeUser("boris");
    dlg.TypePassword("secret");

    // With this filter Trusted is the third item, after kelmlite and KelmPg.
    int trusted = static_cast<int>(std::find(dlg.m_dsnItems.begin(), dlg.m_dsnItems.end(), "Trusted") - dlg.m_dsnItems.begin());
    dlg.SelectDsn(trusted);
    // A trusted source shows a fixed placeholder in the user edit, empties the password and
    // disables both, yet OK stays enabled.
    EXPECT_EQ(dlg.m_userText, "Аутентификация средствами ОС");
    EXPECT_EQ(dlg.m_passwordText, "");
    EXPECT_FALSE(dlg.m_bUserEnabled);
    EXPECT_FALSE(dlg.m_bPasswordEnabled);
    EXPECT_TRUE(dlg.m_bOKEnabled);
    dlg.TypeUser("ignored"); // a disabled edit takes no typing
    EXPECT_EQ(dlg.m_userText, "Аутентификация средствами ОС");

    // Going back to a source that is not trusted restores the user and password typed earlier.
    dlg.SelectDsn(1); // KelmPg, not trusted
    EXPECT_EQ(dlg.m_userText, "boris");
    EXPECT_EQ(dlg.m_passwordText, "secret");
    EXPECT_TRUE(dlg.m_bUserEnabled);

    dlg.SelectDsn(trusted);
    // On a trusted source UID and PWD stay empty; the ODBC form only puts "ODBC;" in front.
    dlg.OnOK();
    EXPECT_EQ(dlg.GetConnectStr(), "DSN=Trusted;UID=;PWD=");
    std::string odbc;
    dlg.GetODBCConnectStr(odbc);
    EXPECT_EQ(odbc, "ODBC;DSN=Trusted;UID=;PWD=");
}

TEST(LoginDialog, EditsKeepTheirLimitsAndValuesAreBraced)
{
    Messages messages;
    CLoginDlg dlg("", "KelmPg", false, nullptr, kKelmDrivers, 2);
    ASSERT_TRUE(dlg.OnInitDialog());
    // The user edit keeps at most 32 bytes.
    dlg.TypeUser(std::string(40, 'u'));
    EXPECT_EQ(dlg.m_userText.size(), 32u);
    // The password limit counts characters, so this UTF-8 text keeps its first 20 letters whole.
    dlg.TypePassword("пароль-из-двадцати-пяти-б"); // cut at 20 letters, never inside one
    EXPECT_EQ(dlg.m_passwordText, "пароль-из-двадцати-п");
    // Values holding ';' or '}' are put in braces and a '}' inside is doubled, so p}w becomes
    // {p}}w}.
    dlg.TypeUser("a;b");
    dlg.TypePassword("p}w");
    dlg.OnOK();
    EXPECT_EQ(dlg.GetConnectStr(), "DSN=KelmPg;UID={a;b};PWD={p}}w}");
}

TEST(LoginDialog, SectionRemembersUserAndSourceButNeverThePassword)
{
    // From here on the setting store exists for every later case in the process.
    ASSERT_TRUE(InitQuillmark("Varnholt Inc/Orvo Server/LoginTest/", "login.ini"));
    Messages messages;
    {
        // The lock is asked for, but with no source remembered under the section it is not set.
        CLoginDlg dlg(nullptr, "Login", kKelmDrivers, 2, true, nullptr);
        EXPECT_FALSE(dlg.m_bLockDSN); // nothing remembered yet: no lock
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.SelectDsn(0); // kelmlite
        dlg.TypeUser("vera");
        dlg.TypePassword("TopSecret42");
        dlg.OnOK();
    }
    // OnOK stores UID and DSN under the section.
    EXPECT_EQ(GetPrivateProfileStringQM("Login", "UID", "?"), "vera");
    EXPECT_EQ(GetPrivateProfileStringQM("Login", "DSN", "?"), "kelmlite");
    std::vector<std::string> files;
    // The settings file is searched as plain text: the user must be in it and the password must
    // not.
    GetPrivateProfilePaths(files, false);
    ASSERT_FALSE(files.empty());
    std::string ini = readFile(files.front());
    ASSERT_NE(ini.find("vera"), std::string::npos);
    EXPECT_EQ(ini.find("TopSecret42"), std::string::npos) << ini;

    // The second dialog takes the remembered user, sets the lock and, after OnInitDialog, selects
    // the remembered source with the list disabled and no message.
    CLoginDlg again(nullptr, "Login", kKelmDrivers, 2, true, nullptr);
    EXPECT_EQ(again.m_strUID, "vera");
    EXPECT_TRUE(again.m_bLockDSN);
    ASSERT_TRUE(again.OnInitDialog());
    EXPECT_EQ(again.m_strDSN, "kelmlite");
    EXPECT_FALSE(again.m_bDsnEnabled);
    EXPECT_EQ(again.m_userText, "vera");
    EXPECT_TRUE(messages.shown.empty());

    // A trusted source stores an empty user.
    int trusted = static_cast<int>(std::find(again.m_dsnItems.begin(), again.m_dsnItems.end(), "Trusted") -
                                   again.m_dsnItems.begin());
    // SelectDsn is called directly, although the list is disabled; on a trusted source the stored
    // UID becomes empty.
    again.SelectDsn(trusted);
    again.OnOK();
    EXPECT_EQ(GetPrivateProfileStringQM("Login", "UID", "?"), "");
    EXPECT_EQ(GetPrivateProfileStringQM("Login", "DSN", "?"), "Trusted");
}

// Derived dialogs choose their sources in their own way.
class OnlyUserSources : public CLoginDlg {
public:
    using CLoginDlg::CLoginDlg;

protected:
    // Only UserSrc is kept; the second argument, the driver, is not looked at.
    bool IsAddToList(const char* dsn, const char*) override { return std::string(dsn) == "UserSrc"; }
};

TEST(LoginDialog, DerivedDialogFiltersItsOwnWay)
{
    // The default constructor passes no filter, so the override alone decides what is listed.
    OnlyUserSources dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.m_dsnItems, std::vector<std::string>{"UserSrc"});
}

TEST(DataSourceList, WalkGoesOnPastALongDriverDescription)
{
    // EnumDataSources gives the user's source first and then the system sources in file order,
    // unsorted; the 300-letter driver name is read back whole.
    std::vector<OrvoDataSource> sources;
    ASSERT_TRUE(EnumDataSources(sources));
    std::vector<std::string> names;
    for (const OrvoDataSource& s : sources)
        names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"UserSrc", "KelmPg", "kelmlite", "Trusted", "Other", "LongDriver", "Zafter"}));
    EXPECT_EQ(sources[5].driver, std::string(300, 'd'));
    EXPECT_EQ(sources[1].driver, "PostgreSQL Unicode");

    // A null filter passes any driver; names are matched without regard to case but never in part,
    // and an empty filter passes none.
    std::vector<std::string> filter = {"sqlite3"};
    EXPECT_TRUE(DriverPassesFilter(nullptr, "anything"));
    EXPECT_TRUE(DriverPassesFilter(&filter, "SQLite3"));
    EXPECT_FALSE(DriverPassesFilter(&filter, "SQLite"));
    std::vector<std::string> none;
    EXPECT_FALSE(DriverPassesFilter(&none, "SQLite3"));
}

} // namespace

namespace {

TEST(DataSourceList, ManySourcesAreListedWhole)
{
    // More names than the driver manager's own walk lists (about 4 KB of them).
    TempDir dir;
    // Each of the 600 sections has a name with spaces and only a Driver line.
    std::string ini;
    for (int i = 0; i < 600; ++i)
        ini += "[Source number " + std::to_string(i) + "]\nDriver=SQLite3\n\n";
    // ODBCINI is put back right after the walk and before any ASSERT, so a failing check cannot
    // leave many.ini in place.
    std::string saved = std::getenv("ODBCINI");
    setenv("ODBCINI", dir.write("many.ini", ini).c_str(), 1);
    std::vector<OrvoDataSource> sources;
    bool read = EnumDataSources(sources);
    setenv("ODBCINI", saved.c_str(), 1);
    ASSERT_TRUE(read);
    // Only the user's file is replaced by the 600 sources; the six system sources are still listed
    // after them.
    ASSERT_EQ(sources.size(), 600u + 6u); // and the six system sources
    EXPECT_EQ(sources[599].name, "Source number 599");
    EXPECT_EQ(sources[599].driver, "SQLite3");
    // The system sources follow at index 600, starting with KelmPg.
    EXPECT_EQ(sources[600].name, "KelmPg");
}

} // namespace
