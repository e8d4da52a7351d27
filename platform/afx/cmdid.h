// The class library's standard command ids. The suite keeps the original
// numbers everywhere (constants, presenters, posted commands); only at the
// wx boundary do they change (afx/ui/wxcmdid.h).
#pragma once

// The class library's standard commands.
inline constexpr int ID_FILE_OPEN = 0xE101;
inline constexpr int ID_FILE_CLOSE = 0xE102;
inline constexpr int ID_FILE_SAVE = 0xE103;
inline constexpr int ID_FILE_SAVE_AS = 0xE104;
inline constexpr int ID_FILE_PRINT_SETUP = 0xE106;
inline constexpr int ID_FILE_PRINT = 0xE107;
inline constexpr int ID_FILE_PRINT_DIRECT = 0xE108;
inline constexpr int ID_FILE_PRINT_PREVIEW = 0xE109;
inline constexpr int ID_FILE_MRU_FILE1 = 0xE110; // to ID_FILE_MRU_FILE16 = 0xE11F
inline constexpr int ID_WINDOW_NEW = 0xE130;
inline constexpr int ID_WINDOW_ARRANGE = 0xE131;
inline constexpr int ID_WINDOW_CASCADE = 0xE132;
inline constexpr int ID_WINDOW_TILE_HORZ = 0xE133;
inline constexpr int ID_WINDOW_TILE_VERT = 0xE134;
inline constexpr int ID_APP_ABOUT = 0xE140;
inline constexpr int ID_APP_EXIT = 0xE141;
inline constexpr int ID_HELP_INDEX = 0xE142;
inline constexpr int ID_HELP_FINDER = 0xE143;
inline constexpr int ID_HELP_USING = 0xE144;
inline constexpr int ID_CONTEXT_HELP = 0xE145;
inline constexpr int ID_HELP = 0xE146;
inline constexpr int ID_DEFAULT_HELP = 0xE147;
inline constexpr int ID_NEXT_PANE = 0xE150;
inline constexpr int ID_PREV_PANE = 0xE151;
