/*
 * Decides how a target should be opened and starts it as a detached child process. ShellOpen
 * checks the target in order: web address, missing file, executable file, then anything else.
 * Depending on the case it either runs the program directly or passes the target to xdg-open. Each
 * child is started through SpawnDetached, which a background thread later reaps. ResultOf turns a
 * spawn errno into the shell's result number. When a failure callback is supplied, XdgOpenFailure
 * turns xdg-open's later exit status into a number and reports it through that callback.
 */
#include "winapi/shell.h"

#include "winapi/text.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace winapi {

// Splits the text with a three-state quote machine: a single quote takes every character literally
// up to the next one, and blanks, tabs and newlines end a word only outside quotes. For example, a
// 'b c' "d\"e" gives the words a, b c and d"e.
std::vector<std::string> SplitShellWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    enum { Plain, Single, Double } quote = Plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (quote) {
        case Single:
            if (c == '\'')
                quote = Plain;
            else
                word += c;
            continue;
        case Double:
            if (c == '"')
                quote = Plain;
            else if (c == '\\' && i + 1 < text.size() &&
                     std::strchr("\"\\$`", text[i + 1]) != nullptr)
                word += text[++i];
            else
                word += c;
            continue;
        case Plain:
            break;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        // The word is marked as started before a quote is examined, so '' or "" on its own still
        // yields one empty word.
        inWord = true;
        if (c == '\'')
            quote = Single;
        else if (c == '"')
            quote = Double;
        else if (c == '\\' && i + 1 < text.size())
            word += text[++i];
        else
            word += c;
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

bool IsUrl(const std::string& target)
{
    if (target.compare(0, 4, "www.") == 0)
        return true;
    // A scheme must have at least one character before the colon. "mailto:x" passes, while "1a:x"
    // and "a b:x" fail the character checks below.
    std::size_t colon = target.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(target[0]))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        char c = target[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

namespace {

// Starts argv[0] (looked up in PATH when `search`) with only the standard
// descriptors; returns 0 or the errno of the failure. A thread of its own
// reaps the child so no zombie stays behind, and hands `onExit` its exit
// status when it ended normally, whenever that is.
int SpawnDetached(const std::vector<std::string>& args, bool search, std::function<void(int)> onExit = {})
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Every descriptor from 3 upward is closed in the child, so only stdin, stdout and stderr are
    // inherited.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    ChildEnvironmentBlock environment;
    int rc = search ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment.Get())
                    : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.Get());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return rc;
    std::thread([pid, onExit = std::move(onExit)] {
        int status = 0;
        pid_t ended = 0;
        // The wait is retried when a signal interrupts it; otherwise the child would never be
        // reaped.
        while ((ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (ended == pid && onExit && WIFEXITED(status))
            onExit(WEXITSTATUS(status));
    }).detach();
    return 0;
}

int ResultOf(int error, bool viaXdgOpen)
{
    switch (error) {
    case 0:
        return SHELL_OPEN_STARTED;
    case ENOENT:
        // When spawning through xdg-open, ENOENT from the PATH search means xdg-open itself was
        // not found, not the target.
        return viaXdgOpen ? SE_ERR_NOASSOC : SE_ERR_FNF;
    case EACCES:
    case EPERM:
    case ENOEXEC:
        return SE_ERR_ACCESSDENIED;
    default:
        return SE_ERR_OOM;
    }
}

// xdg-open's exit status as the shell's number; 0 for none to report.
int XdgOpenFailure(int exitStatus)
{
    switch (exitStatus) {
    case 0:
        return 0;
    case 2:
        return SE_ERR_FNF;
    case 3:
        return SE_ERR_NOASSOC;
    case 5: // no permission to read the file
    case 6: // nor to write it
        return SE_ERR_ACCESSDENIED;
    default:
        return SE_ERR_ASSOCINCOMPLETE;
    }
}

int XdgOpen(const std::string& what, ShellOpenFailure onFailure)
{
    std::function<void(int)> onExit;
    if (onFailure)
        onExit = [onFailure = std::move(onFailure)](int exitStatus) {
            if (int result = XdgOpenFailure(exitStatus))
                onFailure(result);
        };
    return ResultOf(SpawnDetached({"xdg-open", what}, true, std::move(onExit)), true);
}

} // namespace

int ShellOpen(const std::string& target, const std::string& params, ShellOpenFailure onFailure)
{
    if (target.empty())
        return SE_ERR_FNF;
    if (IsUrl(target))
        return XdgOpen(target, std::move(onFailure));
    struct stat st{};
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists) {
        // A path containing '/' is never searched in PATH, so a missing one is reported as not
        // found immediately.
        if (target.find('/') != std::string::npos)
            return SE_ERR_FNF;
        std::vector<std::string> args{target};
        for (auto& w : SplitShellWords(params))
            args.push_back(std::move(w));
        return ResultOf(SpawnDetached(args, true), false);
    }
    if (S_ISREG(st.st_mode) && ::access(target.c_str(), X_OK) == 0) {
        // A bare name of a file here means that file, not one found in PATH.
        std::vector<std::string> args{target.find('/') == std::string::npos ? "./" + target : target};
        for (auto& w : SplitShellWords(params))
            args.push_back(std::move(w));
        return ResultOf(SpawnDetached(args, false), false);
    }
    // Directories and files that are not executable go to xdg-open; only these cases can report a
    // failure later.
    return XdgOpen(target, std::move(onFailure));
}

bool OpenUrl(const std::string& url)
{
    // No exit callback is passed, so a failure inside xdg-open after it has started goes
    // unreported here.
    int error = SpawnDetached({"xdg-open", url}, true);
    if (error != 0)
        std::fprintf(stderr, "cannot start xdg-open for %s: %s\n", url.c_str(), std::strerror(error));
    return error == 0;
}

} // namespace winapi
