// The path texts setup and uninstall build: '/' between levels, a folder
// named without a trailing slash.
#pragma once

#include <string>

namespace kelm_setup {

// `name` below `folder`, one slash between them; `name` alone when the
// folder is empty.
std::string JoinPath(const std::string& folder, const std::string& name);
// The path without trailing slashes; "/" stays.
std::string WithoutTrailingSlash(std::string path);
// The folder a path lies in: "." for a bare name, "/" for the root's.
std::string FolderOf(const std::string& path);
// The last level of a path.
std::string NameOf(const std::string& path);
// A relative path taken from the current folder, without trailing slashes.
std::string AbsolutePath(const std::string& path);
// Whether `inner` lies strictly below `outer` (both absolute, normalised).
bool IsBelow(const std::string& inner, const std::string& outer);
// The all-users Programs folder, where program groups go, made when missing;
// empty when it cannot be had.
std::string ProgramsFolder();

} // namespace kelm_setup
