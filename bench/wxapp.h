// The plain wx application the benchmarks that draw run in.
#pragma once

#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <string>

namespace kelm::bench {

// Starts the application under the program's name and runs its OnInit;
// false, said on standard error, when there is no display. wxEntryCleanup
// ends it.
inline bool StartWxApp(const char* program)
{
    static std::string name;
    static int argc = 1;
    static char* argv[] = {nullptr, nullptr};
    name = program;
    argv[0] = name.data();
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "%s: no display\n", program);
        return false;
    }
    wxTheApp->CallOnInit();
    return true;
}

} // namespace kelm::bench
