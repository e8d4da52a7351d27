/*
 * String helpers for '/'-separated paths: joining, trimming trailing slashes, splitting into
 * folder and name, making a path absolute against the current directory, testing whether one path
 * lies below another, and finding the common programs folder.
 */
#include "setup/setuppaths.h"

#include "winapi/folders.h"

namespace kelm_setup {

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (!name.empty() && name[0] == '/')
        return folder.back() == '/' ? folder + name.substr(1) : folder + name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string WithoutTrailingSlash(std::string path)
{
    // Stops at one character, so "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string FolderOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "a" gives ".", "/a" gives "/", and "/x/y" gives "/x".
    return slash == 0 ? "/" : path.substr(0, slash);
}

// With no slash, npos + 1 wraps to 0, so the whole path is returned.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string AbsolutePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return WithoutTrailingSlash(path);
    auto cwd = winapi::GetCurrentDirectory();
    return WithoutTrailingSlash(JoinPath(cwd ? *cwd : "/", path));
}

bool IsBelow(const std::string& inner, const std::string& outer)
{
    // "/opt/app/x" is below "/opt/app", but "/opt/apps" and "/opt/app" itself are not.
    return !outer.empty() && inner.size() > outer.size() + 1 && inner.compare(0, outer.size(), outer) == 0 &&
           (outer == "/" || inner[outer.size()] == '/');
}

std::string ProgramsFolder()
{
    auto programs = winapi::GetSpecialFolder(winapi::CSIDL_COMMON_PROGRAMS | winapi::CSIDL_FLAG_CREATE);
    return programs ? WithoutTrailingSlash(*programs) : std::string();
}

} // namespace kelm_setup
