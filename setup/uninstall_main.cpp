// uninstall: removes the application installed in its own folder.
//   uninstall [-s]
//   uninstall -o:<path> [-h:<fd>]   deletes a temporary copy of itself
// Exits with the run status: 0 success, 2 failed, 3 cancelled.
// The windows live in libuninstall-ui.so, loaded only when the run shows
// them, so a silent removal starts without the window toolkit, and needs
// none of the suite's libraries.
#include "setup/uninstallapp.h"
#include "setup/uninstallui.h"
#include "winapi/module_version.h"
#include "winapi/text.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

WINAPI_MODULE_VERSION("uninstall");

namespace {

// The window module beside the suite's libraries, in a folder of this
// program's RUNPATH (the installed copy in an application's folder names the
// suite's folder there). The folders are asked of the loader rather than
// left to dlopen's own search, which follows the RUNPATH of whatever calls
// it (a sanitizer's runtime, for one). The bare name when none holds it.
std::string UiModulePath()
{
    void* self = ::dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size{};
    if (self && ::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0) {
        std::vector<char> buffer(size.dls_size);
        auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
        if (::dlinfo(self, RTLD_DI_SERINFOSIZE, info) == 0 && ::dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
            for (unsigned i = 0; i < info->dls_cnt; ++i) {
                std::string path = std::string(info->dls_serpath[i].dls_name) + "/" + UNINSTALL_UI_MODULE;
                if (::access(path.c_str(), R_OK) == 0)
                    return path;
            }
        }
    }
    return UNINSTALL_UI_MODULE;
}

// The window module; null with the reason on stderr when it cannot be loaded.
std::unique_ptr<kelm_setup::IUninstallUi> LoadUi(const char* argv0)
{
    // Never unloaded: the toolkit keeps running code of its own until exit.
    void* module = ::dlopen(UiModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // The suite that installed the application may be gone; the removal
        // itself does not need it.
        std::fprintf(stderr, "uninstall: cannot load its windows: %s\n"
                             "uninstall: remove the application without them: %s -s\n", ::dlerror(), argv0);
        return nullptr;
    }
    auto create = reinterpret_cast<kelm_setup::CreateUninstallUiFn>(
        ::dlsym(module, kelm_setup::kCreateUninstallUiSymbol));
    if (!create) {
        std::fprintf(stderr, "uninstall: cannot load its windows: %s\n", ::dlerror());
        return nullptr;
    }
    return std::unique_ptr<kelm_setup::IUninstallUi>(create());
}

} // namespace

int main(int argc, char** argv)
{
    winapi::InitProcessLocale();
    // Its boxes and log speak Russian, the system's error texts in them too,
    // silent or not.
    winapi::SetMessagesLanguage(winapi::UiLanguage::Russian);
    std::vector<std::string> args(argv + 1, argv + argc);
    kelm_setup::CUninstallApp app;
    app.ParseCommandLine(args);
    bool temporaryCopy = false;
    for (const auto& arg : args)
        temporaryCopy = temporaryCopy || arg.rfind("-o:", 0) == 0;
    if (app.IsSilent() || temporaryCopy)
        return app.Run();

    auto ui = LoadUi(argv[0]);
    if (!ui)
        return kelm_setup::CUninstallApp::Failed;
    if (!ui->Start(argv[0])) {
        std::fprintf(stderr, "uninstall: no display to ask on; use -s for a silent removal\n");
        return kelm_setup::CUninstallApp::Failed;
    }
    app.SetPrompt(ui->Prompt());
    kelm_setup::IUninstallUi* windows = ui.get();
    app.SetConfirm([windows](const std::string& text) { return windows->Confirm(text); });
    int status = app.Run();
    ui->Stop();
    return status;
}
