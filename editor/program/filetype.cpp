/*
 * Registers the chart file type for the current user by writing a MIME package file and a desktop
 * entry under a data folder. It then runs the desktop's update tool for each file that was
 * rewritten. A file is written only when its text differs, and through an atomic replace, so
 * repeated starts leave both files and tools alone. The parameterless entry point acts only for a
 * program run from a build tree and swallows any exception.
 */
#include "editor/program/filetype.h"

#include <wx/stdpaths.h>
#include <wx/utils.h>

#include "winapi/files.h"
#include "winapi/folders.h"

#include <tarnwick_chartmime.h>

#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tarnwick {

namespace {

std::string readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the file when its text differs; true when it was written.
bool writeIfChanged(const std::filesystem::path& file, const std::string& text)
{
    std::error_code ec;
    // A file that exists with identical text is left untouched; an error from exists counts as the
    // file being absent.
    if (std::filesystem::exists(file, ec) && readAll(file) == text)
        return false;
    // Errors from creating the folders are only stored in ec, and the write below reports the
    // outcome.
    std::filesystem::create_directories(file.parent_path(), ec);
    return winapi::AtomicReplaceFile(file.string(), [&text](const std::string& temporary, int) {
        // The callback fills the temporary file and reports success only when the stream shows no
        // failure after close; its int argument is unused.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        return !out.fail();
    });
}

bool onPath(const char* program)
{
    const char* path = std::getenv("PATH");
    // An unset PATH gives an empty list and so false. Entries are split on ':', empty ones are
    // skipped, and a match needs execute permission.
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && ::access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// A program in a build tree's bin folder (the tree's CMakeCache.txt beside
// that folder), which no package registers.
bool runsFromBuildTree(const std::filesystem::path& program)
{
    std::error_code ec;
    // Two levels up from the program: /home/u/build/bin/tarnwick checks
    // /home/u/build/CMakeCache.txt.
    return std::filesystem::is_regular_file(program.parent_path().parent_path() / "CMakeCache.txt", ec);
}

} // namespace

bool RegisterChartFileType(const std::filesystem::path& dataHome, const std::string& program)
{
    // Exec quotes the program's path and passes the opened file as %f; NoDisplay=true keeps the
    // entry out of application menus.
    const std::string desktop = "[Desktop Entry]\nType=Application\nName=Kelm Tarnwick\nExec=\"" + program +
                                "\" %f\nMimeType=" + kChartMimeType + ";\nTerminal=false\nNoDisplay=true\n";
    const bool mimeWritten = writeIfChanged(dataHome / "mime" / "packages" / "kelm-tarnwick.xml", kChartMimeXml);
    const bool desktopWritten = writeIfChanged(dataHome / "applications" / "kelm-tarnwick.desktop", desktop);
    // Each tool runs synchronously and only when its own file was rewritten; a tool missing from
    // PATH is skipped silently.
    if (mimeWritten && onPath("update-mime-database"))
        wxExecute(wxString::FromUTF8("update-mime-database \"" + (dataHome / "mime").string() + "\""),
                  wxEXEC_SYNC | wxEXEC_HIDE_CONSOLE);
    if (desktopWritten && onPath("update-desktop-database"))
        wxExecute(wxString::FromUTF8("update-desktop-database \"" + (dataHome / "applications").string() + "\""),
                  wxEXEC_SYNC | wxEXEC_HIDE_CONSOLE);
    return mimeWritten || desktopWritten;
}

void RegisterChartFileType()
{
    const std::string program = wxStandardPaths::Get().GetExecutablePath().utf8_string();
    auto dataHome = winapi::GetSpecialFolderLocation(winapi::CSIDL_LOCAL_APPDATA);
    // Without a local data folder, or for a program outside a build tree, nothing is written.
    if (!dataHome || !runsFromBuildTree(program))
        return;
    // Any exception from the registration is dropped, so startup goes on.
    try {
        RegisterChartFileType(*dataHome, program);
    } catch (const std::exception&) {
    }
}

} // namespace tarnwick
