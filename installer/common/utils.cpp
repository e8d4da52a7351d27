/*
 * Shared helpers for the installer. They show prompts and messages through the run's prompt object
 * and make sure a folder exists, asking the user and explaining why creation failed when it does.
 * They also format local times, edit and compare text, and build backup names that are unique
 * within the process. The rest read file version records and the paths of the running program and
 * the dmo module.
 */
#include "installer/common/utils.h"

#include "installer/common/filemanager.h"

#include "dmo/dmo.h"
#include "winapi/errors.h"
#include "winapi/files.h"
#include "winapi/folders.h"
#include "winapi/version.h"
#include "winapi/text.h"

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <mutex>
#include <set>

namespace dorvik {

int ShowMessage(const RunContext& run, const std::shared_ptr<winapi::PromptOwner>& parent, const std::string& text,
                int caption, UINT style)
{
    // A parent whose window is gone is passed as no owner at all, so the prompt does not attach to
    // a dead window.
    std::shared_ptr<winapi::PromptOwner> owner = parent && parent->IsWindow() ? parent : nullptr;
    return run.Prompt()->Ask(owner, text, run.Text(caption), style);
}

int ShowMessageId(const RunContext& run, const std::shared_ptr<winapi::PromptOwner>& parent, int text, int caption,
                  UINT style)
{
    return ShowMessage(run, parent, run.Text(text), caption, style);
}

namespace {

// Why `path` could not be made, after CreateDirectories failed: the making
// of a level that is there but is no folder one may enter fails only with
// "exists"; that level tells the real reason.
DWORD CreateFailure(const std::string& path)
{
    // Read before anything else, since the stat calls below may overwrite the last error.
    const DWORD error = winapi::GetLastError();
    if (error != winapi::kErrorAlreadyExists && error != winapi::kErrorFileExists)
        return error;
    // Walks every prefix, skipping the leading slash: "/a/b/c" checks "/a", "/a/b", then the whole
    // path, where find returns npos and substr takes everything.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string level = path.substr(0, slash);
        struct stat st {};
        if (::stat(level.c_str(), &st) == 0 && !winapi::IsEnterableDirectory(level))
            return S_ISDIR(st.st_mode) ? winapi::kErrorAccessDenied : winapi::kErrorDirectory;
        if (slash == std::string::npos)
            return error;
    }
}

} // namespace

bool EnsureFolder(const RunContext& run, const std::shared_ptr<winapi::PromptOwner>& parent, const std::string& path,
                  bool askToCreate)
{
    if (winapi::IsEnterableDirectory(path))
        return true;
    // Language 1 selects Russian for the system's error text; every other value selects English.
    int language = run.Language();
    std::string text = std::string(res::LoadString(res::IDS_PATH_NOT_EXISTS, language)) + "\n" + path + ". ";
    // Without askToCreate the user is only told, and the folder is never created.
    if (!askToCreate) {
        ShowMessage(run, parent, text);
        return false;
    }
    text += "\n";
    text += res::LoadString(res::IDS_CREATE_FOLDER, language);
    if (ShowMessage(run, parent, text, res::IDS_MESSAGE, winapi::MB_YESNO | winapi::MB_ICONQUESTION) != winapi::IDYES)
        return false;
    if (!CreateDirectories(path)) {
        const std::string reason = winapi::FormatMessage(
            CreateFailure(path), language == 1 ? winapi::UiLanguage::Russian : winapi::UiLanguage::English);
        ShowMessage(run, parent,
                    run.Text(res::IDS_CANNOT_CREATE_FOLDER) + "\n" + path + (reason.empty() ? "" : "\n" + reason));
        return false;
    }
    // Checked again, since creation can succeed and still leave a folder this process cannot
    // enter.
    return winapi::IsEnterableDirectory(path);
}

std::string FormatLocalTime(std::time_t when, const char* format)
{
    std::tm tm{};
    // Returns "" when the time cannot be converted; strftime returns 0 when the text does not fit
    // in 128 bytes, which also gives "".
    if (!localtime_r(&when, &tm))
        return {};
    char buf[128];
    std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

std::string GetComputerNameUpper() { return winapi::GetComputerName(); }

void ReplaceAll(std::string& text, const std::string& what, const std::string& with)
{
    // The search resumes after the inserted text, so a replacement that contains `what` is not
    // matched again: replacing "a" with "ba" in "aa" gives "baba".
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

void RemoveBlanks(std::string& text)
{
    // Removes bytes 1 to 32, that is control characters and space; NUL and bytes 128 and above,
    // including UTF-8 sequences, are kept.
    std::erase_if(text, [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b >= 1 && b <= 32;
    });
}

bool EqualIgnoringBlanks(const std::string& a, const std::string& b)
{
    // Two empty strings are equal at once; otherwise the comparison ignores blanks and letter
    // case.
    if (a.empty() && b.empty())
        return true;
    std::string x = a, y = b;
    RemoveBlanks(x);
    RemoveBlanks(y);
    return winapi::Utf8EqualNoCase(x, y);
}

void MakeBackupName(const RunContext& run, const std::string& suffix, std::string& name)
{
    // The set persists for the whole process and the mutex guards it, so concurrent callers never
    // receive the same name.
    static std::mutex mutex;
    static std::set<std::string> made;
    std::string base = FormatLocalTime(run.Now(), "___KELMBACK_%d_%m_%Y__%H_%M_") + suffix;
    std::lock_guard<std::mutex> lock(mutex);
    name = base;
    // A name already handed out gets a counter: a second call in the same minute with the same
    // suffix yields base + "_2", a third base + "_3".
    for (int n = 2; !made.insert(name).second; ++n)
        name = base + "_" + std::to_string(n);
}

bool GetFileVersion(const std::string& path, std::uint32_t* fileMS, std::uint32_t* fileLS,
                    std::uint32_t* productMS, std::uint32_t* productLS)
{
    // With no version record the function returns false and leaves all outputs untouched; any null
    // output pointer is skipped.
    auto info = winapi::GetFileVersionInfo(path);
    if (!info)
        return false;
    if (fileMS)
        *fileMS = info->FileVersionMS();
    if (fileLS)
        *fileLS = info->FileVersionLS();
    if (productMS)
        *productMS = info->ProductVersionMS();
    if (productLS)
        *productLS = info->ProductVersionLS();
    return true;
}

bool GetSqlDmoPath(std::string& path)
{
    // Gives true only when the dmo module path is not empty.
    path = dmo::GetModulePath();
    return !path.empty();
}

std::string GetProgramFolder()
{
    // The folder that holds the running program's own file.
    return std::filesystem::path(winapi::GetModuleFileName()).parent_path().string();
}

} // namespace dorvik
