// Tarnwick's ids at the wx boundary: every id the program hands to wx (its
// string table, its toolbars, the commands of its XRC menus) reaches wx as
// an id wx accepts, and no two meet. The ids are read from the program's
// own tables and resource files, so one added later is checked too.
#include "editor/frames/ui/editormainframe.h"
#include "resources/tarnwick/tarnwickstrings.h"

#include "tests/common/wxids.h"

#include <gtest/gtest.h>

#include <wx/xml/xml.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace tarnwick;

// The commands of the menus of one XRC file: its menu items named
// "ID_<number>", which the program renumbers to that number's wx id.
void AddMenuCommands(const wxXmlNode* node, std::vector<int>& ids)
{
    for (; node; node = node->GetNext()) {
        const std::string name = node->GetAttribute("name").utf8_string();
        if (node->GetAttribute("class") == "wxMenuItem" && name.rfind("ID_", 0) == 0)
            ids.push_back(std::stoi(name.substr(3)));
        AddMenuCommands(node->GetChildren(), ids);
    }
}

std::vector<int> MenuCommands()
{
    std::vector<int> ids;
    for (const auto& file : std::filesystem::directory_iterator(KELM_SOURCE_DIR "/resources/tarnwick")) {
        if (file.path().extension() != ".xrc")
            continue;
        wxXmlDocument xrc;
        EXPECT_TRUE(xrc.Load(file.path().string())) << file.path();
        if (xrc.IsOk())
            AddMenuCommands(xrc.GetRoot(), ids);
    }
    return ids;
}

TEST(CommandIds, EveryIdOfTheProgramsTablesReachesWxSoundly)
{
    // The ids the program hands to wx by name, outside any table: the main
    // frame's, the login dialog's and its controls'.
    std::vector<int> ids = {res::IDR_MAINFRAME, res::IDD_LOGIN, res::IDC_DIAGRAM_KIND, res::IDC_DSN,
                            res::IDC_PASSWORD, res::IDC_USER};
    for (const auto& entry : res::kStrings)
        ids.push_back(entry.id);
    for (const ToolbarDef& bar : MainToolbars()) {
        ids.push_back(bar.id);
        for (int command : bar.commands)
            if (command != 0)
                ids.push_back(command);
    }
    const std::vector<int> menus = MenuCommands();
    ids.insert(ids.end(), menus.begin(), menus.end());
    EXPECT_EQ(kelm::test::WxIdFaults(ids), "");

    // The header's commands are on the menus, where a user reaches them.
    for (int command : {res::ID_OPEN_CONNECTION, res::ID_CLOSE_CONNECTION, res::ID_LOAD_FROM_FILE,
                        res::ID_APP_ABOUT, res::ID_FILE_OPEN, res::ID_FILE_PRINT_SETUP, res::ID_APP_EXIT})
        EXPECT_NE(std::find(menus.begin(), menus.end(), command), menus.end()) << command;
    EXPECT_EQ(ToWxId(res::ID_FILE_OPEN), wxID_OPEN);
    EXPECT_EQ(ToWxId(res::ID_APP_EXIT), wxID_EXIT);
    EXPECT_EQ(ToWxId(res::ID_OPEN_CONNECTION), 7);
}

} // namespace
