// Chart files (.wfa) open with the program from the desktop. An installed
// Tarnwick relies on the MIME type and desktop entry its package installs
// (registered by the system's triggers); one run from a build tree writes
// the same into the user's data folder, when missing or different.
#pragma once

#include <filesystem>
#include <string>

namespace tarnwick {

// For the running program; quiet: a failure leaves the desktop as it was.
void RegisterChartFileType();
// The registration into a data folder of the caller's choice, with the
// program's path; true when a file was written.
bool RegisterChartFileType(const std::filesystem::path& dataHome, const std::string& program);

} // namespace tarnwick
