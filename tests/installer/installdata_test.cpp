/*
 * Tests that CInstallData turns an INI kit into an ordered list of steps, fills each step's keys
 * or their defaults, expands %NAME% macros in text and sums the disk space that steps need. The
 * helpers in the anonymous namespace walk a loaded object through ForEach. kindOf names a step's
 * class, steps renders the whole list as "kind:NAME" strings, and find picks out one step by name.
 * Each test writes an INI text into a temporary folder, loads it and compares the results. One
 * object may be loaded again: after failed loads it holds no steps, and a later successful load
 * fills it.
 */
#include "installer/common/utils.h"
#include "installer/core/installdata.h"

#include "tests/common/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <typeinfo>
#include <vector>

using namespace dorvik;

namespace {

// Returns the first class that matches, in the order listed, so a step that is both TDatabase and
// TPatch reads as "database". A step of none of the six classes gives "?", which no expected list
// contains.
std::string kindOf(const TBase& step)
{
    if (dynamic_cast<const TDatabase*>(&step))
        return "database";
    if (dynamic_cast<const TPatch*>(&step))
        return "patch";
    if (dynamic_cast<const TLicense*>(&step))
        return "license";
    if (dynamic_cast<const TLogin*>(&step))
        return "login";
    if (dynamic_cast<const TStart*>(&step))
        return "start";
    if (dynamic_cast<const TEnd*>(&step))
        return "end";
    return "?";
}

// Keeps the order in which ForEach visits the steps, so a START section written last still lists
// first if the data puts it first.
std::vector<std::string> steps(const CInstallData& data)
{
    std::vector<std::string> out;
    data.ForEach([&](TBase& s) { out.push_back(kindOf(s) + ":" + s.m_strName); });
    return out;
}

// Visits every step without stopping. When names repeat, the last match wins. The result is null
// when no step has the name or when that step is not a T.
template <typename T> T* find(const CInstallData& data, const std::string& name)
{
    T* found = nullptr;
    data.ForEach([&](TBase& s) {
        if (s.m_strName == name)
            found = dynamic_cast<T*>(&s);
    });
    return found;
}

} // namespace

// Each case pairs an INI text with the steps it must give. START always comes first and END last,
// and a LOGIN step appears even with no section for it. Names come out upper-cased, and a
// MAINWINDOW or LOGIN section sets where the login step stands among the others. For example,
// License before MainWindow gives license then login, and the reverse order gives login then
// license.
TEST(InstallData, SectionNamesMakeTheSteps)
{
    kelm::test::TempDir dir;
    using V = std::vector<std::string>;
    struct Case {
        std::string ini;
        V expected;
    } cases[] = {
        {"[License]\n[MainWindow]\n[Dorvik_Main]\n[patchdb_1]\n",
         V{"start:START", "license:LICENSE", "login:LOGIN", "database:DORVIK_MAIN", "patch:PATCHDB_1", "end:END"}},
        {"[MAINWINDOW]\n[LICENSE]\n[DORVIK]\n",
         V{"start:START", "login:LOGIN", "license:LICENSE", "database:DORVIK", "end:END"}},
        {"[DORVIK_PATCHDB]\n[LICENSE_PATCHDB]\n[START]\n[LOGIN]\n",
         V{"start:START", "login:LOGIN", "database:DORVIK_PATCHDB", "patch:LICENSE_PATCHDB", "end:END"}},
        {"[LICENSE_PATCHDB]\n", V{"start:START", "license:LICENSE_PATCHDB", "login:LOGIN", "end:END"}},
        // A section written twice gives one step, where it first stands.
        {"[DORVIK]\nStep1=a\n[PATCHDB_1]\n[Dorvik]\nStep2=b\n[patchdb_1]\n",
         V{"start:START", "login:LOGIN", "database:DORVIK", "patch:PATCHDB_1", "end:END"}},
    };
    for (const auto& c : cases) {
        auto ini = dir.write("kit.ini", c.ini);
        CInstallData data;
        // The INI text is streamed with each failure, so the failing case is named in the output.
        ASSERT_TRUE(data.Load(ini.string())) << c.ini;
        EXPECT_EQ(steps(data), c.expected) << c.ini;
    }
    CInstallData data;
    // A missing file, a file with only a comment and a file cut inside a section name all fail.
    EXPECT_FALSE(data.Load((dir / "missing.ini").string()));
    EXPECT_FALSE(data.Load(dir.write("empty.ini", "; nothing\n").string()));
    // Cut inside a section's name: the name read is not the kit's.
    EXPECT_FALSE(data.Load(dir.write("cut.ini", "[MAINWINDOW]\nText1E=Kit\n[LOGIN]\nServer=x\n[DORVIK_MA").string()));
    // Reuses the object that ran the three failed loads above: a failed load must leave no steps,
    // not even those read before the cut.
    EXPECT_EQ(data.GetCount(), 0);

    // Many long section names are all read.
    std::string many;
    // 300 long sections plus the START, LOGIN and END steps make the 303 counted below.
    for (int i = 0; i < 300; ++i)
        many += "[PATCHDB_WITH_A_RATHER_LONG_NAME_" + std::to_string(i) + "]\n";
    ASSERT_TRUE(data.Load(dir.write("many.ini", many).string()));
    EXPECT_EQ(data.GetCount(), 303);
}

TEST(InstallData, KeysAndDefaults)
{
    kelm::test::TempDir dir;
    // A data folder the kit does not name lies in the user's own data folder.
    kelm::test::ScopedEnv env;
    // PathData2 is not in the kit, so its default is built under this folder, as the check of
    // m_strPathData2 shows.
    env.set("XDG_DATA_HOME", "/home/anna/.data");
    // A 400-character Info value checks that long values are read whole.
    std::string longStep(400, 'x');
    auto ini = dir.write("kit.ini", "[START]\nDefaultLanguage=2\nSectionDescriptionE=gone\n"
                                    "[LOGIN]\nServer=db.example.org\\5433\nTrustedConnection=1\n"
                                    "[DORVIK]\nNeedDiskSpace=1.9M\nNeedDiskSpace2=M\nPathData=/srv/data\n"
                                    "TempDataBase=temp\nLoadDump=7\nInstallSection=0\nWeekMaintenanceDay=3\n"
                                    "BcpPath=%PATHDATA%/bcp\nInfo=" + longStep + "\n"
                                    "[PATCHDB]\nHideTempDatabaseControls=1\nUsing=%DATABASE%.pak\n"
                                    "[LICENSE]\n");
    CInstallData data;
    ASSERT_TRUE(data.Load(ini.string()));
    // The kit says 2 and the getter gives 1, so the stored value differs by one from the file's.
    EXPECT_EQ(data.GetDefaultLanguage(), 1);
    // The START section's own SectionDescriptionE is not taken from the file.
    EXPECT_EQ(data.GetStartStep()->m_strSectionDescriptionE, "");

    TLogin* login = data.GetLoginStep();
    EXPECT_EQ(login->m_strServer, "db.example.org\\5433");
    // No User key is written, so "sa" is the default. EnableChangeLogin is true though the kit
    // never sets it.
    EXPECT_EQ(login->m_strUser, "sa");
    EXPECT_TRUE(login->m_bTrustedConnection);
    EXPECT_TRUE(login->m_bEnableChangeLogin);

    auto* db = find<TDatabase>(data, "DORVIK");
    ASSERT_TRUE(db);
    // "1.9M" keeps only the whole part, giving 1, and "M" with no digits gives 0. ParseDiskSpace
    // at the end of this file follows the same rule.
    EXPECT_EQ(db->m_nNeedDiskSpace, 1);
    EXPECT_EQ(db->m_nNeedDiskSpace2, 0);
    EXPECT_EQ(db->m_strPathData2, "/home/anna/.data/kelm/data");
    // The TempDataBase=temp key is dropped for a database step.
    EXPECT_EQ(db->m_strTempDataBase, ""); // a database step has no temporary database
    EXPECT_EQ(db->m_strDataBase, "Enterprise");
    EXPECT_EQ(db->m_strCollateStr, "");
    // LoadDump=7 is read back as 0.
    EXPECT_EQ(db->m_nLoadDump, 0);
    // InstallSection=0 turns the step off.
    EXPECT_FALSE(db->m_bEnabled);
    EXPECT_TRUE(db->m_bInstallWeekMaintenance);
    EXPECT_EQ(db->m_nDayMaintenanceTime, 5);
    EXPECT_EQ(db->m_nWeekMaintenanceDay, 3);
    // %PATHDATA% in BcpPath expands to this step's own PathData at load time.
    EXPECT_EQ(db->m_strBcpPath, "/srv/data/bcp");
    EXPECT_EQ(db->m_strInfo, longStep);

    auto* patch = find<TPatch>(data, "PATCHDB");
    ASSERT_TRUE(patch);
    EXPECT_TRUE(patch->m_bEnabled);
    EXPECT_TRUE(patch->m_bHideTempDatabaseControls);
    // With no TempDataBase key, a patch step's temporary database is "Temp_" followed by its
    // database name.
    EXPECT_EQ(patch->m_strTempDataBase, "Temp_Enterprise");
    // %DATABASE% expands with the patch step's default database, "Enterprise".
    EXPECT_EQ(patch->m_strUsing, "Enterprise.pak");

    ASSERT_TRUE(find<TLicense>(data, "LICENSE"));
    CInstallData again;
    // The second argument gives a folder, and the license file becomes that folder followed by
    // "/License.txt".
    ASSERT_TRUE(again.Load(ini.string(), dir.path().string()));
    EXPECT_EQ(find<TLicense>(again, "LICENSE")->m_strLicenseFile, dir.path().string() + "/License.txt");
}

TEST(InstallData, MacrosOfEachStepClass)
{
    kelm::test::TempDir dir;
    auto ini = dir.write("kit.ini", "[LOGIN]\nServer=srv\nUser=u\nPassword=p\n"
                                    "[DORVIK]\nDataBase=Kelm\nPathData=/d1\nPathData2=/d2\nCollateStr=C\nInfo=i.html\n"
                                    "[PATCHDB]\nDataBase=Kelm2\nTempDataBase=T2\nBcpPath=/bcp\n");
    CInstallData data;
    ASSERT_TRUE(data.Load(ini.string()));
    auto* db = find<TDatabase>(data, "DORVIK");
    auto* patch = find<TPatch>(data, "PATCHDB");
    // Set after Load: the macros read the step's fields at expansion time, so this value shows up
    // as %BACKUPPATH%.
    db->m_strBackUpPath = "/backup";
    // The %TMPDIR% case below expects this variable's value, so a name that is no step field
    // resolves from the environment.
    setenv("TMPDIR", dir.path().c_str(), 1);
    // The cases show several rules. Login fields expand through a database step. A patch step
    // leaves %BACKUPPATH% as it is, and the login step leaves %DATABASE%. Names match only in
    // upper case. Backslash escapes are turned into characters only when escapes is true. A macro
    // written twice is expanded twice.
    struct Case {
        const TBase* step;
        std::string text;
        bool escapes;
        std::string expected;
    } cases[] = {
        {db, "%SERVER%;%USER%;%PASSWORD%;%TRUSTEDCONNECTION%", false, "srv;u;p;0"},
        {db, "%DATABASE% %PATHDATA% %PATHDATA2% %COLLATESTR% %BACKUPPATH% %INFO%", false, "Kelm /d1 /d2 C /backup i.html"},
        {patch, "%DATABASE% %TEMPDATABASE% %BCPPATH% %BACKUPPATH%", false, "Kelm2 T2 /bcp %BACKUPPATH%"},
        {data.GetLoginStep(), "%DATABASE% %SERVER%", false, "%DATABASE% srv"},
        {db, "%database% %Server%", false, "%database% %Server%"},
        {db, "a\\nb\\tc", false, "a\\nb\\tc"},
        {db, "a\\nb\\tc", true, "a\nb\tc"},
        {db, "%TMPDIR%/x", false, dir.path().string() + "/x"},
        {db, "%DATABASE%%DATABASE%", false, "KelmKelm"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        data.ExpandMacros(text, c.step, c.escapes);
        EXPECT_EQ(text, c.expected) << c.text;
    }
    // Removes the variable so that later tests do not see the temporary folder.
    unsetenv("TMPDIR");
}

TEST(InstallData, NeededSpaceCountsEnabledStepsBeforeOne)
{
    kelm::test::TempDir dir;
    auto ini = dir.write("kit.ini", "[DORVIK_A]\nNeedDiskSpace=100M\nNeedDiskSpace2=10M\nPathData=/tmp\nPathData2=/tmp\n"
                                    "[PATCHDB_B]\nNeedDiskSpace=7M\nPathData=/tmp\nPathData2=/tmp\n"
                                    "[PATCHDB_C]\nNeedDiskSpace=5M\nPathData=/tmp\nHideTempDatabaseControls=1\n"
                                    "[DORVIK_D]\nNeedDiskSpace=1000M\nPathData=/tmp\nInstallSection=0\n");
    CInstallData data;
    ASSERT_TRUE(data.Load(ini.string()));
    // Every step puts its data under /tmp, so all of their space falls on this one drive.
    auto drive = winapi::GetDriveOfPath("/tmp");
    ASSERT_TRUE(drive);
    // 117 is A's 100 and 10 plus B's 7. C's 5 is not counted, nor is the 1000 of D, which
    // InstallSection=0 turns off.
    EXPECT_EQ(data.NeededSpaceBefore(*drive, nullptr), 117);
    // Only A, which stands before B, counts: 100 + 10 = 110.
    EXPECT_EQ(data.NeededSpaceBefore(*drive, find<TPatch>(data, "PATCHDB_B")), 110);
    // A null step gives 117 above, so this test relies on find<TPatch> returning the DORVIK_A
    // step; nothing stands before it, so the sum is 0.
    EXPECT_EQ(data.NeededSpaceBefore(*drive, find<TPatch>(data, "DORVIK_A")), 0);
    // The unit suffix does not scale the number: "250G" gives 250. Fractions are dropped, and text
    // with no digits gives 0.
    EXPECT_EQ(ParseDiskSpace("250G"), 250);
    EXPECT_EQ(ParseDiskSpace("1.9M"), 1);
    EXPECT_EQ(ParseDiskSpace("M"), 0);
    EXPECT_EQ(ParseDiskSpace(""), 0);
}
