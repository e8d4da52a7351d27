#include "dmo/tools.h"

#include "winapi/text.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <vector>

namespace dmo {

std::string FindPgTool(const std::string& name, int major)
{
    std::string versioned = "/usr/lib/postgresql/" + std::to_string(major) + "/bin/" + name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(versioned, ec) && ::access(versioned.c_str(), X_OK) == 0)
        return versioned;
    return name;
}

std::string DbnameArgument(const std::string& database)
{
    std::string value = "dbname='";
    for (char c : database) {
        if (c == '\'' || c == '\\')
            value += '\\';
        value += c;
    }
    return value + "'";
}

namespace {

// The last lines of a tool's complaints are what the user needs.
std::string lastLines(const std::string& text, int lines)
{
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
        t.pop_back();
    std::size_t at = t.size();
    for (int i = 0; i < lines && at != std::string::npos && at > 0; ++i)
        at = t.rfind('\n', at - 1);
    return at == std::string::npos || at == 0 ? t : t.substr(at + 1);
}

// What exec is given: a name without a folder is looked up in PATH here,
// before the fork, where looking up may allocate.
std::string programPath(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        std::size_t end = folders.find(':', start);
        std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return name;
        start = end + 1;
    }
}

// Keeps the end of what the tool complains about, however much it writes.
constexpr std::size_t kKeptErrors = 64 * 1024;

// Reads what is waiting in the (non-blocking) pipe; false at its end.
bool drain(int fd, std::string& errors)
{
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            errors.append(buffer, static_cast<std::size_t>(n));
            if (errors.size() > 2 * kKeptErrors)
                errors.erase(0, errors.size() - kKeptErrors);
        } else if (n == 0) {
            return false;
        } else if (errno != EINTR) {
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
    }
}

#if defined(__x86_64__)
#define KELM_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define KELM_AUDIT_ARCH AUDIT_ARCH_AARCH64
#elif defined(__i386__)
#define KELM_AUDIT_ARCH AUDIT_ARCH_I386
#endif

#define KELM_REFUSE(nr)                                                                                               \
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (nr), 0, 1), BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM)

#ifdef KELM_AUDIT_ARCH
// The system calls that make a process: refused, and every call of another
// system-call table with them.
const sock_filter kNoProcessFilter[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, KELM_AUDIT_ARCH, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#ifdef __X32_SYSCALL_BIT
    BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
#endif
    KELM_REFUSE(__NR_clone),
#ifdef __NR_clone3
    KELM_REFUSE(__NR_clone3),
#endif
#ifdef __NR_fork
    KELM_REFUSE(__NR_fork),
#endif
#ifdef __NR_vfork
    KELM_REFUSE(__NR_vfork),
#endif
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
};
#endif

// In the child, before exec: from here on no new process. 0, or the errno.
int forbidNewProcesses()
{
#ifdef KELM_AUDIT_ARCH
    sock_fprog program{static_cast<unsigned short>(sizeof kNoProcessFilter / sizeof kNoProcessFilter[0]),
                       const_cast<sock_filter*>(kNoProcessFilter)};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return errno;
    return 0;
#else
    return ENOSYS;
#endif
}

// Hands the tool its stdin piece by piece through a socket (a write to
// it never raises SIGPIPE when the tool has gone).
class Feeder {
public:
    // `fd` -1: no input to give.
    Feeder(int fd, const std::function<std::size_t(char*, std::size_t)>& feed) : m_fd(fd), m_feed(feed)
    {
        if (m_fd >= 0)
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~Feeder() { close(); }
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;

    bool Open() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // Sends what the socket takes now; closes it at the input's end or
    // when the tool stopped reading.
    void Send()
    {
        while (m_fd >= 0) {
            if (m_at == m_size) {
                m_buffer.resize(1 << 20);
                m_at = 0;
                m_size = m_feed(m_buffer.data(), m_buffer.size());
                if (m_size == 0) {
                    close();
                    return;
                }
            }
            ssize_t n = ::send(m_fd, m_buffer.data() + m_at, m_size - m_at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                m_at += static_cast<std::size_t>(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            else {
                close(); // the tool has ended or closed its stdin
                return;
            }
        }
    }

private:
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd;
    const std::function<std::size_t(char*, std::size_t)>& m_feed;
    std::vector<char> m_buffer;
    std::size_t m_at = 0, m_size = 0;
};

} // namespace

namespace {

// This process's environment with `environment` over it, as NAME=value.
std::vector<std::string> ToolEnvironment(const std::vector<std::pair<std::string, std::string>>& environment)
{
    std::map<std::string, std::string> env;
    for (const std::string& entry : winapi::ChildEnvironment()) {
        auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : environment)
        env[key] = value;
    std::vector<std::string> text;
    for (const auto& [key, value] : env)
        text.push_back(key + "=" + value);
    return text;
}

// The tool's stderr, a pipe through which the child reports a failed exec
// (it closes unread when the exec succeeds), and the socket its input is
// fed through when it is fed.
struct ToolPipes {
    int err[2] = {-1, -1};
    int exec[2] = {-1, -1};
    int feed[2] = {-1, -1};

    // The error text when they cannot be made; none is left open then.
    std::string Open(bool fed)
    {
        if (::pipe2(err, O_CLOEXEC) != 0)
            return std::strerror(errno);
        if (::pipe2(exec, O_CLOEXEC) != 0) {
            std::string text = std::strerror(errno);
            CloseAll();
            return text;
        }
        if (fed && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, feed) != 0) {
            std::string text = std::strerror(errno);
            CloseAll();
            return text;
        }
        return {};
    }
    void CloseAll()
    {
        for (int* fd : {&err[0], &err[1], &exec[0], &exec[1], &feed[0], &feed[1]})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }
};

// The child's side, between fork and exec: only async-signal-safe calls.
// The tool's stderr goes to the pipe, its stdout and stdin to the given
// descriptors; a failed exec (or, negated, a failure to hold the tool to no
// processes) is written to the exec pipe.
[[noreturn]] void ExecTool(const std::string& program, char* const* args, char* const* envp, const ToolPipes& pipes,
                           int stdoutFd, int stdinFd, bool noProcesses, pid_t parent, const sigset_t& mask)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action;
        if (::sigaction(sig, nullptr, &action) == 0 && action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL) {
            action.sa_handler = SIG_DFL;
            action.sa_flags = 0;
            ::sigaction(sig, &action, nullptr);
        }
    }
    ::dup2(pipes.err[1], 2);
    if (stdoutFd >= 0)
        ::dup2(stdoutFd, 1);
    if (stdinFd >= 0)
        ::dup2(stdinFd, 0);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    int error = noProcesses ? -forbidNewProcesses() : 0;
    if (error == 0) {
        ::execve(program.c_str(), args, envp);
        error = errno;
    }
    [[maybe_unused]] ssize_t written = ::write(pipes.exec[1], &error, sizeof error);
    ::_exit(127);
}

// Waits for the end of the tool, reading its stderr as it comes, giving it
// its input as it takes it, and asking about Cancel in between; its wait
// status. A failure to feed it kills it and is thrown once it has ended.
int WaitForTool(pid_t pid, int errFd, Feeder& feeder, const std::function<bool()>& cancelled, ToolRun& run,
                std::string& errors)
{
    int status = 0;
    auto reap = [&](int flags) {
        pid_t r;
        while ((r = ::waitpid(pid, &status, flags)) < 0 && errno == EINTR) {
        }
        return r == pid;
    };
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ::fcntl(errFd, F_SETFL, ::fcntl(errFd, F_GETFL) | O_NONBLOCK);
    bool pipeOpen = true;
    std::exception_ptr feedFailure;
    auto now = std::chrono::steady_clock::now;
    std::chrono::steady_clock::time_point killAt, askAt = now();
    for (;;) {
        pollfd fds[3];
        nfds_t count = 0;
        if (pipeOpen)
            fds[count++] = {errFd, POLLIN, 0};
        if (pidfd >= 0)
            fds[count++] = {pidfd, POLLIN, 0};
        if (feeder.Open())
            fds[count++] = {feeder.Fd(), POLLOUT, 0};
        ::poll(fds, count, pidfd >= 0 || pipeOpen ? 100 : 20);
        if (pipeOpen)
            pipeOpen = drain(errFd, errors);
        if (feeder.Open() && !feedFailure) {
            try {
                feeder.Send();
            } catch (...) {
                feedFailure = std::current_exception();
                ::kill(pid, SIGKILL);
            }
        }
        if (reap(WNOHANG)) {
            if (pipeOpen)
                drain(errFd, errors);
            break;
        }
        if (now() < askAt)
            continue;
        askAt = now() + std::chrono::milliseconds(100);
        if (!run.cancelled && cancelled && cancelled()) {
            run.cancelled = true;
            ::kill(pid, SIGTERM);
            killAt = now() + std::chrono::seconds(3);
        } else if (run.cancelled && now() >= killAt) {
            ::kill(pid, SIGKILL);
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    ::close(errFd);
    if (feedFailure)
        std::rethrow_exception(feedFailure);
    return status;
}

} // namespace

ToolRun RunTool(const std::vector<std::string>& argv,
                const std::vector<std::pair<std::string, std::string>>& environment, int stdoutFd,
                const std::function<bool()>& cancelled, const ToolInput& input)
{
    ToolRun run;
    std::vector<std::string> envText = ToolEnvironment(environment);
    std::vector<char*> envp, args;
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& a : argCopy)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::string program = programPath(argv[0]);

    ToolPipes pipes;
    if (std::string failed = pipes.Open(static_cast<bool>(input.feed)); !failed.empty()) {
        run.errorText = failed;
        return run;
    }
    const int stdinFd = input.feed ? pipes.feed[1] : input.stdinFd;
    // No signal handler of this process may run in the child before exec.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0)
        ExecTool(program, args.data(), envp.data(), pipes, stdoutFd, stdinFd, input.noProcesses, parent, old);
    int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    for (int* end : {&pipes.err[1], &pipes.exec[1], &pipes.feed[1]})
        if (*end >= 0) {
            ::close(*end);
            *end = -1;
        }
    if (pid < 0) {
        pipes.CloseAll();
        run.errorText = argv[0] + ": " + std::strerror(forkError);
        return run;
    }
    int execError = 0;
    ssize_t got;
    while ((got = ::read(pipes.exec[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    ::close(pipes.exec[0]);
    Feeder feeder(pipes.feed[0], input.feed);
    if (got == static_cast<ssize_t>(sizeof execError)) {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ::close(pipes.err[0]);
        run.errorText = argv[0] + (execError < 0 ? ": cannot be kept from starting processes: " : ": ") +
                        std::strerror(execError < 0 ? -execError : execError);
        return run;
    }
    std::string errors;
    int status = WaitForTool(pid, pipes.err[0], feeder, cancelled, run, errors);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.errorText = lastLines(errors, 5);
    return run;
}

} // namespace dmo
