#include "winapi/settings/ini.h"

#include "winapi/errors.h"
#include "winapi/files.h"
#include "winapi/folders.h"
#include "winapi/text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace winapi {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Finds the span of `text` without leading and trailing spaces or tabs and reports it as a
// position in the enclosing text, where `offset` is where `text` starts. For "  ab " at offset 10,
// begin is 12 and length 2; all-blank text gives length 0.
void trim(std::string_view text, std::size_t offset, std::size_t& begin, std::size_t& length)
{
    std::size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    begin = offset + b;
    length = e - b;
}

// The same trimming as a view, used on section and key names supplied by callers.
std::string_view trimmed(std::string_view t)
{
    while (!t.empty() && isBlank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && isBlank(t.back()))
        t.remove_suffix(1);
    return t;
}

// Names compare without regard to case; ASCII, the common case, without
// decoding.
bool sameName(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        // From the first byte that is not ASCII on, the rest of both names is compared by the
        // UTF-8 case-insensitive routine.
        if (((ca | cb) & 0x80) != 0)
            return Utf8EqualNoCase(a.substr(i), b.substr(i));
        // Unequal bytes must differ only in bit 0x20 and the folded byte must be a letter, so 'K'
        // (0x4B) matches 'k' (0x6B) but '@' (0x40) does not match '`' (0x60).
        if (ca != cb && ((ca | 0x20) != (cb | 0x20) || (ca | 0x20) < 'a' || (ca | 0x20) > 'z'))
            return false;
    }
    // All compared bytes matched, so the names are equal only when neither has bytes left over.
    return a.size() == b.size();
}

// The folded form of a name, as the section index holds it; kept in a
// buffer of the calling thread so that a lookup allocates nothing.
const std::string& foldedName(std::string_view name)
{
    // The returned reference points into this buffer and is overwritten by the next call on the
    // same thread, so a caller must finish with it before folding another name.
    thread_local std::string buffer;
    if (std::any_of(name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; })) {
        buffer = Utf8Fold(name);
        return buffer;
    }
    buffer.assign(name);
    for (char& c : buffer)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return buffer;
}

// A name without '/' is looked up in the Windows-folder stand-in; other
// relative names against the current folder.
std::string resolveIniPath(const std::string& file)
{
    // Names with a '/' anywhere, relative ones such as "conf/a.ini" included, are used as given
    // and so resolve against the current folder.
    if (file.empty() || file.find('/') != std::string::npos)
        return file;
    return GetWindowsDirectory() + "/" + file;
}

// The size tells an in-place rewrite from the file read where neither time
// does: a writer that puts the modification time back, on a file system whose
// change time stays (FAT keeps the creation time there).
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime {};
    timespec ctime {};
    bool operator==(const FileStamp& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// Set by SetIniStampFilter; when present it may rewrite the times of every stamp taken afterwards,
// of files and folders alike, before stamps are compared.
std::atomic<IniStampFilter> g_stampFilter {nullptr};

FileStamp stampOf(const struct stat& st)
{
    FileStamp stamp {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    if (const IniStampFilter filter = g_stampFilter.load(std::memory_order_relaxed))
        filter(stamp.mtime, stamp.ctime);
    return stamp;
}

// Time stamps come from a coarse clock tick and inode numbers are reused, so
// a file changed again within a tick of the read could carry the same stamp.
// A file whose last change was not well before it was read is read again on
// every call until it has aged (the "racily clean" rule); re-reading
// unchanged text keeps its parse. On a file system with whole-second stamps
// the margin spans two seconds.
bool modifiedWellBefore(const FileStamp& s, const timespec& readAt)
{
    // Both nanosecond fields zero marks whole-second stamps. Example: mtime and ctime 10.000 s,
    // read at 12.0 s: 10 + 2.1 is not below 12.0, so the file is read again next time; a read at
    // 12.2 s would pass.
    const bool coarse = s.mtime.tv_nsec == 0 && s.ctime.tv_nsec == 0;
    const long long marginNs = coarse ? 2'100'000'000LL : 100'000'000LL;
    const auto ns = [](const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; };
    return ns(s.mtime) + marginNs < ns(readAt) && ns(s.ctime) + marginNs < ns(readAt);
}

// The temporaries replaceFile left beside `path` when its writer was killed
// between making and renaming one. Every writer holds the file's lock while
// its temporary exists, so the caller, holding it, finds only leftovers; one
// named after a process that still runs is left to that process all the same.
// A reader's sweep also takes the lock first.
void removeStaleTemporaries(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // "a.ini" gives ".", "/a.ini" gives "/", and "/etc/a.ini" gives "/etc"; the prefix is the
    // file's own name plus ".tmp".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.substr(0, prefix.size()) != prefix)
            continue;
        // "<pid>.<counter>"
        const std::string_view rest = name.substr(prefix.size());
        const std::size_t dot = rest.find('.');
        const auto digits = [](std::string_view t) {
            return !t.empty() && t.size() <= 10 &&
                   std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        // Only names ending in two runs of at most ten digits joined by one '.' count, so
        // std::stoll below cannot overflow and other files sharing the prefix are left alone.
        if (dot == std::string_view::npos || !digits(rest.substr(0, dot)) || !digits(rest.substr(dot + 1)))
            continue;
        const long long pid = std::stoll(std::string(rest.substr(0, dot)));
        if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
            continue;
        // Only ESRCH shows that the process is gone; success or any other error, such as EPERM for
        // another user's process, means it may still run.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// A read sweeps the leftovers of killed writers too. It takes the file's
// lock without waiting, so a writer at work, whose temporary is not a
// leftover, is never disturbed. The folder is looked at no more than once a
// second for each file, and swept only when it changed since the last
// sweep: reads stay one stat() of the file.
class TemporarySweeps {
public:
    // Sweeps the folder of `path` for leftovers before a read, at most once a second per path and
    // only when the folder changed since the last whole sweep.
    void BeforeRead(const std::string& path)
    {
        const auto now = std::chrono::steady_clock::now();
        FileStamp swept;
        {
            std::lock_guard lock(m_mutex);
            Folder& seen = m_seen[path];
            // The look is recorded before any sweep, so a skipped or failed sweep also waits a
            // second before the next try.
            if (seen.lookedAt && now - *seen.lookedAt < std::chrono::seconds(1))
                return;
            seen.lookedAt = now;
            swept = seen.swept;
        }
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        struct stat st {};
        // A folder whose stamp equals the one left by the last whole sweep can hold no new
        // leftovers.
        if (::stat(folder.c_str(), &st) != 0 || stampOf(st) == swept)
            return;
        // The wall clock is read before the sweep, so the age test below leans toward sweeping
        // again.
        timespec at {};
        ::clock_gettime(CLOCK_REALTIME, &at);
        // No lock file: no writer of this library ever wrote the file.
        const int lockFd = ::open((path + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
        if (lockFd >= 0) {
            // If a writer holds the lock the sweep is skipped and nothing is recorded, so it is
            // tried again after the one-second interval.
            const bool locked = ::flock(lockFd, LOCK_EX | LOCK_NB) == 0;
            if (locked) {
                removeStaleTemporaries(path);
                ::flock(lockFd, LOCK_UN);
            }
            ::close(lockFd);
            // The folder is stat()ed again because unlinking a leftover changes it; recording the
            // earlier stamp would only cause another sweep. Without a lock file the first stat()
            // is recorded.
            if (!locked || ::stat(folder.c_str(), &st) != 0)
                return;
        }
        // A folder changed within a tick of the sweep may change again
        // unseen: it is swept again until it has aged.
        const FileStamp stamp = stampOf(st);
        if (!modifiedWellBefore(stamp, at))
            return;
        std::lock_guard lock(m_mutex);
        m_seen[path].swept = stamp;
    }

private:
    struct Folder {
        std::optional<std::chrono::steady_clock::time_point> lookedAt;
        FileStamp swept; // the folder as the last whole sweep left it
    };
    std::mutex m_mutex;
    // One entry per path looked at, keyed by the path as resolved.
    std::map<std::string, Folder> m_seen;
};

TemporarySweeps& temporarySweeps()
{
    static TemporarySweeps sweeps;
    return sweeps;
}

// Parsed files, revalidated on every read by one stat() of the path, so a
// reader sees each change another writer makes, whether it replaces the file
// (new inode) or rewrites it in place (new size, modification or change
// time). Few files are kept, and not much text: the least recently read
// go first.
class DocumentCache {
public:
    // Returns the cached parse when its entry is trusted and the stamp is unchanged, otherwise
    // reads the file again. Each failure drops the entry, sets the last error (from errno, or
    // access denied for a file that is not regular) and returns null.
    std::shared_ptr<const IniDocument> Load(const std::string& path)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            const int err = errno;
            Forget(path);
            SetLastError(Win32ErrorFromErrno(err, path));
            return nullptr;
        }
        if (!S_ISREG(st.st_mode)) {
            Forget(path);
            SetLastError(kErrorAccessDenied);
            return nullptr;
        }
        std::shared_ptr<const IniDocument> previous;
        {
            std::lock_guard lock(m_mutex);
            if (Entry* e = find(path)) {
                e->lastUse = ++m_clock;
                // An entry read while its file was still racily clean is not trusted and is read
                // again even when the stamp is equal.
                if (e->trusted && e->stamp == stampOf(st))
                    return e->doc;
                previous = e->doc;
            }
        }
        // Taken before reading, so a change made during the read is later than this time and keeps
        // the new entry untrusted.
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // Non-blocking, so that a FIFO put in the file's place since the
        // stat() cannot hang a read.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            const int err = errno;
            Forget(path);
            SetLastError(Win32ErrorFromErrno(err, path));
            return nullptr;
        }
        // The stamp stored is that of the file actually opened, so a replacement between stat()
        // and open() cannot pair new text with an old stamp.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            Forget(path);
            SetLastError(kErrorAccessDenied);
            return nullptr;
        }
        std::string text;
        const bool ok = ReadAll(fd, text);
        // errno is saved before close() can change it.
        const int err = errno;
        ::close(fd);
        if (!ok) {
            Forget(path);
            SetLastError(Win32ErrorFromErrno(err, path));
            return nullptr;
        }
        // A file touched again with the same text keeps its parse.
        auto doc = previous && previous->Text() == text ? std::move(previous)
                                                        : std::make_shared<const IniDocument>(std::move(text));
        // The entry is trusted only when the file had aged before this read began.
        store(path, stampOf(st), doc, modifiedWellBefore(stampOf(st), now));
        return doc;
    }

    // Removes by moving the last entry into the slot; entry order carries no meaning, since
    // eviction goes by lastUse.
    void Forget(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        if (Entry* e = find(path)) {
            m_bytes -= e->bytes;
            *e = std::move(m_entries.back());
            m_entries.pop_back();
        }
    }

private:
    // At most 16 files and 64 MiB of MemoryUse() in all.
    static constexpr std::size_t kMaxFiles = 16;
    static constexpr std::size_t kMaxBytes = std::size_t {64} << 20;

    struct Entry {
        std::string path;
        FileStamp stamp;
        std::shared_ptr<const IniDocument> doc;
        // Set only when the file had aged at read time; an untrusted entry still supplies its
        // parse for reuse when the text is unchanged.
        bool trusted = false;
        std::size_t bytes = 0;
        // The value of m_clock at the entry's last hit or store; the smallest goes first.
        std::uint64_t lastUse = 0;
    };

    Entry* find(const std::string& path)
    {
        for (auto& e : m_entries)
            if (e.path == path)
                return &e;
        return nullptr;
    }

    // Inserts or updates the entry for `path`, then evicts. A new document larger than kMaxBytes
    // alone is not kept, and an existing entry that grew past it is dropped by the loop below.
    void store(const std::string& path, const FileStamp& stamp, std::shared_ptr<const IniDocument> doc,
               bool trusted)
    {
        const std::size_t bytes = doc->MemoryUse();
        std::lock_guard lock(m_mutex);
        Entry* e = find(path);
        if (e != nullptr) {
            m_bytes -= e->bytes;
        } else {
            if (bytes > kMaxBytes)
                return; // read again each time rather than held
            // A placeholder, filled in whole just below.
            m_entries.push_back({path, {}, nullptr, false, 0, 0});
            e = &m_entries.back();
        }
        *e = {path, stamp, std::move(doc), trusted, bytes, ++m_clock};
        m_bytes += bytes;
        // Evict the least recently read others until the cache fits.
        while (m_entries.size() > kMaxFiles || m_bytes > kMaxBytes) {
            auto victim = m_entries.end();
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
                if (it->path != path && (victim == m_entries.end() || it->lastUse < victim->lastUse))
                    victim = it;
            if (victim == m_entries.end()) {
                // The file just read is too big on its own.
                Entry* self = find(path);
                m_bytes -= self->bytes;
                *self = std::move(m_entries.back());
                m_entries.pop_back();
                break;
            }
            m_bytes -= victim->bytes;
            *victim = std::move(m_entries.back());
            m_entries.pop_back();
        }
    }

    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::size_t m_bytes = 0;
    // Counts up on every hit and store, giving lastUse its order; guarded by m_mutex like the
    // entries.
    std::uint64_t m_clock = 0;
};

DocumentCache& cache()
{
    static DocumentCache c;
    return c;
}

// Turns a profile name into a path, sweeps leftovers beside it and returns the cached parse, or
// null with the last error set; an empty name is reported as file not found.
std::shared_ptr<const IniDocument> loadForRead(const std::string& file)
{
    if (file.empty()) {
        SetLastError(kErrorFileNotFound);
        return nullptr;
    }
    if (file.find('/') != std::string::npos) {
        // the common case, without a copy
        temporarySweeps().BeforeRead(file);
        return cache().Load(file);
    }
    const std::string path = resolveIniPath(file);
    temporarySweeps().BeforeRead(path);
    return cache().Load(path);
}

// Whole items only, each with its NUL, plus the final NUL.
std::vector<std::string> cutList(std::vector<std::string> items, DWORD nSize)
{
    // Starts at 1 for the list's final NUL. With nSize 9 and items "ab", "cde", "f": 1 + 3 = 4, 4
    // + 4 = 8, then 8 + 2 = 10 > 9, so only the first two are kept.
    std::size_t used = 1;
    std::size_t keep = 0;
    for (; keep < items.size(); ++keep) {
        const std::size_t need = Utf8Length(items[keep]) + 1;
        if (used + need > nSize)
            break;
        used += need;
    }
    // nSize 0 leaves no room even for the final NUL, so nothing is returned.
    items.resize(nSize == 0 ? 0 : keep);
    return items;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One mutex for all files: writes in this process run one at a time, besides the per-file flock
// that orders processes.
std::mutex& writeMutex()
{
    static std::mutex m;
    return m;
}

// A write goes to the target of a symbolic link, not over the link.
std::string writeTarget(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        auto target = std::filesystem::weakly_canonical(path, ec);
        if (!ec)
            return target.string();
    }
    return path;
}

bool writeWhole(int fd, std::string_view data)
{
    while (!data.empty()) {
        // write() may write less than asked; the loop carries on from where it stopped and retries
        // after a signal.
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Temporary file in the same folder, then rename: readers see the old or
// the new file, never half of one.
BOOL replaceFile(const std::string& path, const std::string& text)
{
    // The pid and counter keep temporary names distinct across threads and processes and match the
    // "<pid>.<counter>" pattern removeStaleTemporaries looks for.
    static std::atomic<unsigned> counter {0};
    struct stat old {};
    const bool existed = ::stat(path.c_str(), &old) == 0;
    const std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
    // An existing file keeps its permission bits, set-id and sticky bits included; a new one gets
    // 0666 reduced by the umask at open().
    const mode_t mode = existed ? (old.st_mode & 07777) : 0666;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return FailWithErrno(errno, tmp);
    bool ok = writeWhole(fd, text);
    if (ok && existed) {
        // fchmod restores the bits the umask took from the mode given to open().
        ok = ::fchmod(fd, mode) == 0;
        // Only root can give the new file to the old file's owner and group; for other users it
        // stays theirs.
        if (ok && ::geteuid() == 0)
            ok = ::fchown(fd, old.st_uid, old.st_gid) == 0;
    }
    // The data reaches the disk before rename makes the name point at it.
    if (ok)
        ok = ::fsync(fd) == 0;
    // The errno of the first failure is kept; close() and rename() set it only when they are the
    // first to fail.
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return FailWithErrno(err, path);
    }
    SetLastError(kErrorSuccess);
    return kTrue;
}

BOOL writeValue(const char* section, const char* key, const char* value, const std::string& fileName)
{
    // A null section writes nothing and succeeds.
    if (section == nullptr) {
        SetLastError(kErrorSuccess);
        return kTrue;
    }
    if (!IsValidIniWrite(section, key, value) || fileName.empty())
        return FailWith(kErrorInvalidParameter);
    // Resolved once, so the lock file, the temporaries and the rename all work beside the link's
    // target.
    const std::string path = writeTarget(resolveIniPath(fileName));

    std::lock_guard processLock(writeMutex());
    const std::string lockPath = path + ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd < 0)
        return FailWithErrno(errno, lockPath);
    // Blocks until writers in any process release the file; a signal only restarts the wait.
    while (::flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int err = errno;
            ::close(lockFd);
            return FailWithErrno(err, lockPath);
        }
    }
    // Holding the lock, any temporary present belongs to a killed writer or to one whose process
    // still runs; only the former are removed.
    removeStaleTemporaries(path);
    BOOL result = kTrue;
    std::string text;
    // Read directly, not through the cache, so the change applies to the current text; a missing
    // file counts as empty text and is created by the write.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            result = FailWith(kErrorAccessDenied);
        } else if (!ReadAll(fd, text)) {
            result = FailWithErrno(errno, path);
        }
        ::close(fd);
    } else if (errno != ENOENT) {
        result = FailWithErrno(errno, path);
    }
    if (result) {
        const IniDocument doc(std::move(text));
        // nullopt means the write changes nothing, so the file is left untouched, its stamp
        // included.
        auto changed = doc.ApplyWrite(section, key, value);
        if (changed) {
            result = replaceFile(path, *changed);
        } else {
            SetLastError(kErrorSuccess);
        }
    }
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return result;
}

} // namespace

// Stored sequentially consistent; stampOf loads it relaxed.
void SetIniStampFilter(IniStampFilter filter) { g_stampFilter.store(filter); }

std::string_view StripIniQuotes(std::string_view v)
{
    // One pair of matching quotes is stripped: "\"a b\"" gives a b, while "'a\"" and a lone quote
    // stay as they are.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Null arguments pass, since they stand for removals; the text checks keep a write from adding
// lines or changing how the written line parses.
bool IsValidIniWrite(const char* section, const char* key, const char* value)
{
    auto hasBreak = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
    if (section != nullptr) {
        const std::string_view s(section);
        if (hasBreak(s) || s.find(']') != std::string_view::npos)
            return false;
    }
    if (key != nullptr) {
        const std::string_view k(key);
        const std::string_view t = trimmed(k);
        // A trimmed key starting with '[' or ';' would read back as a header or a comment, and an
        // '=' in it would split the line elsewhere.
        if (hasBreak(k) || k.find('=') != std::string_view::npos ||
            (!t.empty() && (t.front() == '[' || t.front() == ';')))
            return false;
    }
    if (value != nullptr && hasBreak(value))
        return false;
    return true;
}

// Splits the text once into Line records of offsets into m_text, so lookups return views and
// ApplyWrite can copy untouched lines byte for byte.
IniDocument::IniDocument(std::string text) : m_text(std::move(text))
{
    const std::string_view all(m_text);
    // A UTF-8 BOM is skipped for parsing and copied back by ApplyWrite.
    if (all.substr(0, 3) == "\xEF\xBB\xBF")
        m_bomLength = 3;
    std::size_t pos = m_bomLength;
    while (pos < all.size()) {
        Line line;
        line.begin = pos;
        std::size_t nl = all.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? all.size() : nl;
        std::size_t next = nl == std::string_view::npos ? all.size() : nl + 1;
        // 1 for an LF, 0 for a last line without one; a CR before it adds 1 just below.
        line.eolLength = static_cast<unsigned char>(next - end);
        // A CR before the LF, or at the very end of the file, ends the line.
        if (end > pos && all[end - 1] == '\r') {
            --end;
            ++line.eolLength;
        }
        line.length = end - pos;
        const std::string_view c = all.substr(pos, line.length);
        std::size_t tb = 0, tl = 0;
        trim(c, pos, tb, tl);
        // tl is 0 for empty and all-blank lines.
        if (tl == 0) {
            line.kind = Kind::Blank;
        } else if (all[tb] == '[') {
            line.kind = Kind::Section;
            // The text after '[' to the trimmed end; the name stops at the first ']', or runs to
            // the end when there is none, so "[ Main ] ; x" names Main.
            const std::string_view inner = all.substr(tb + 1, tl - 1);
            const std::size_t close = inner.find(']');
            trim(inner.substr(0, close), tb + 1, line.nameBegin, line.nameLength);
            // Lines before the first header belong to no section and are never found.
            m_sections.push_back({m_lines.size(), 0});
        } else if (all[tb] == ';') {
            line.kind = Kind::Comment;
        } else {
            line.kind = Kind::Entry;
            const std::string_view t = all.substr(tb, tl);
            const std::size_t eq = t.find('=');
            // A line without '=' is an entry whose name is the whole line and whose value is
            // empty, placed at the end of the line.
            if (eq == std::string_view::npos) {
                trim(t, tb, line.nameBegin, line.nameLength);
                line.valueBegin = tb + tl;
            } else {
                trim(t.substr(0, eq), tb, line.nameBegin, line.nameLength);
                trim(t.substr(eq + 1), tb + eq + 1, line.valueBegin, line.valueLength);
            }
        }
        m_lines.push_back(line);
        pos = next;
    }
    for (std::size_t i = 0; i < m_sections.size(); ++i)
        m_sections[i].end = i + 1 < m_sections.size() ? m_sections[i + 1].header : m_lines.size();
    m_index.reserve(m_sections.size());
    for (std::size_t i = 0; i < m_sections.size(); ++i)
        m_index.emplace_back(Utf8Fold(name(m_lines[m_sections[i].header])), i);
    // Stable, so the first section of a name stays in front.
    std::stable_sort(m_index.begin(), m_index.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Returns the first section of that name: lower_bound lands on the first of equal folded keys,
// which the stable sort left in file order, so later duplicates are never returned.
const IniDocument::Section* IniDocument::findSection(std::string_view sectionName) const
{
    const std::string& key = foldedName(trimmed(sectionName));
    auto it = std::lower_bound(m_index.begin(), m_index.end(), key,
                               [](const auto& e, const std::string& k) { return e.first < k; });
    if (it == m_index.end() || it->first != key)
        return nullptr;
    return &m_sections[it->second];
}

std::size_t IniDocument::MemoryUse() const
{
    // An estimate from capacities; folded names of up to 15 bytes are counted as held inside the
    // string object.
    std::size_t bytes = sizeof(*this) + m_text.capacity() + m_lines.capacity() * sizeof(Line) +
                        m_sections.capacity() * sizeof(Section);
    for (const auto& [folded, index] : m_index)
        bytes += sizeof(folded) + sizeof(index) + (folded.size() > 15 ? folded.capacity() : 0);
    return bytes;
}

bool IniDocument::terminated(const Line& l) const
{
    // True when the line's ending ends with LF; a last line without an ending, or ending in a lone
    // CR, is not terminated.
    return l.eolLength != 0 && m_text[l.begin + l.length + l.eolLength - 1] == '\n';
}

std::string_view IniDocument::eolStyle() const
{
    // The ending of the first terminated line, LF or CR LF, is the file's style; a file without
    // one uses LF.
    for (const auto& l : m_lines)
        if (terminated(l))
            return {m_text.data() + l.begin + l.length, l.eolLength};
    return "\n";
}

// Names as written, in file order, duplicates included.
std::vector<std::string> IniDocument::SectionNames() const
{
    std::vector<std::string> names;
    names.reserve(m_sections.size());
    for (const auto& s : m_sections)
        names.emplace_back(name(m_lines[s.header]));
    return names;
}

// In the first section of that name, the first entry whose name matches ignoring case and
// surrounding blanks gives the value, trimmed, with any quotes kept.
std::optional<std::string_view> IniDocument::Find(std::string_view section, std::string_view key) const
{
    const Section* s = findSection(section);
    if (s == nullptr)
        return std::nullopt;
    const std::string_view k = trimmed(key);
    for (std::size_t i = s->header + 1; i < s->end; ++i) {
        const Line& l = m_lines[i];
        if (l.kind == Kind::Entry && sameName(name(l), k))
            return value(l);
    }
    return std::nullopt;
}

// Entries of the first such section as "name=value" with both sides trimmed, or the name alone for
// lines without '='; comments and blank lines are left out.
std::optional<std::vector<std::string>> IniDocument::SectionLines(std::string_view section) const
{
    const Section* s = findSection(section);
    if (s == nullptr)
        return std::nullopt;
    std::vector<std::string> lines;
    for (std::size_t i = s->header + 1; i < s->end; ++i) {
        const Line& l = m_lines[i];
        if (l.kind != Kind::Entry)
            continue;
        const std::string_view c = content(l);
        if (c.find('=') == std::string_view::npos)
            lines.emplace_back(name(l));
        else
            lines.push_back(std::string(name(l)) + "=" + std::string(value(l)));
    }
    return lines;
}

// Builds the text after a write, or nullopt when nothing would change. A null key removes the
// first section of that name with its header; a null value removes every matching entry in it;
// otherwise the first match is rewritten, a new entry follows the last one, or a new section is
// appended.
std::optional<std::string> IniDocument::ApplyWrite(const char* section, const char* key, const char* value) const
{
    if (section == nullptr)
        return std::nullopt;
    const Section* s = findSection(section);
    const std::string_view eol = eolStyle();
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<bool> removed(m_lines.size(), false);
    std::size_t replaceAt = none;
    std::string replacement;
    std::size_t insertAfter = none;
    std::string appended; // new text at the end of the file

    if (key == nullptr) {
        if (s == nullptr)
            return std::nullopt;
        for (std::size_t i = s->header; i < s->end; ++i)
            removed[i] = true;
    } else if (value == nullptr) {
        if (s == nullptr)
            return std::nullopt;
        bool any = false;
        for (std::size_t i = s->header + 1; i < s->end; ++i) {
            const Line& l = m_lines[i];
            if (l.kind == Kind::Entry && sameName(name(l), trimmed(key)))
                removed[i] = any = true;
        }
        if (!any)
            return std::nullopt;
    } else if (s != nullptr) {
        std::size_t lastEntry = s->header;
        for (std::size_t i = s->header + 1; i < s->end; ++i) {
            const Line& l = m_lines[i];
            if (l.kind != Kind::Entry)
                continue;
            if (sameName(name(l), trimmed(key))) {
                replaceAt = i;
                // Keeps the line's leading blanks and the name as spelled, and drops the blanks
                // around '=': "  Key = old" written with "new" becomes "  Key=new".
                replacement.assign(m_text, l.begin, l.nameBegin + l.nameLength - l.begin);
                replacement += '=';
                replacement += value;
                // Identical content returns nullopt so the file is not replaced.
                if (replacement == content(l))
                    return std::nullopt;
                break;
            }
            lastEntry = i;
        }
        // With no match the new entry follows the section's last entry, or its header when it has
        // none, so trailing comments and blank lines stay after it.
        if (replaceAt == none)
            insertAfter = lastEntry;
    } else {
        // For "[a]\r\nx=1" with no final ending, adding y=2 to [b] gives
        // "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n": the last line is completed, a blank line separates,
        // then the header. An empty document gets the header alone.
        if (!m_lines.empty()) {
            if (!terminated(m_lines.back()))
                appended += m_lines.back().eolLength != 0 ? std::string_view("\n") : eol;
            if (m_lines.back().kind != Kind::Blank)
                appended += eol;
        }
        appended += '[';
        appended += section;
        appended += ']';
        appended += eol;
    }

    std::string out;
    out.reserve(m_text.size() + appended.size() + 64);
    // The BOM, if any, goes first unchanged.
    out.append(m_text, 0, m_bomLength);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& l = m_lines[i];
        if (removed[i])
            continue;
        if (i == replaceAt)
            out += replacement;
        else
            out += content(l);
        // Each kept line keeps its own ending, so mixed endings survive.
        out.append(m_text, l.begin + l.length, l.eolLength);
        if (i == insertAfter) {
            // A last line ending in a lone CR is completed to CR LF.
            if (!terminated(l))
                out += l.eolLength != 0 ? std::string_view("\n") : eol;
            out += key;
            out += '=';
            out += value;
            out += eol;
        }
    }
    // A new section and its first entry go after all existing lines.
    if (s == nullptr && key != nullptr && value != nullptr) {
        out += appended;
        out += key;
        out += '=';
        out += value;
        out += eol;
    }
    return out;
}

// Copies the value, quotes stripped, or the default into `out` and returns the number of
// characters copied; null section or key is rejected.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* def,
                              std::string& out, DWORD nSize, const std::string& file)
{
    out.clear();
    if (section == nullptr || key == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    std::string_view result;
    std::optional<std::string_view> found;
    const auto doc = loadForRead(file);
    if (doc)
        found = doc->Find(section, key);
    if (found) {
        result = StripIniQuotes(*found);
        SetLastError(kErrorSuccess);
    } else {
        // The default loses trailing spaces; when the file itself failed to load, the load's error
        // stays as the last error.
        result = def == nullptr ? std::string_view() : std::string_view(def);
        while (!result.empty() && result.back() == ' ')
            result.remove_suffix(1);
        if (doc)
            SetLastError(kErrorFileNotFound);
    }
    if (nSize == 0)
        return 0;
    // At most nSize - 1 characters, leaving room for the NUL of the Windows call.
    const std::string_view cut = Utf8Left(result, nSize - 1);
    out.assign(cut);
    return static_cast<DWORD>(Utf8Length(cut));
}

UINT GetPrivateProfileInt(const char* section, const char* key, int def, const std::string& file)
{
    if (section == nullptr || key == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return static_cast<UINT>(def);
    }
    // Quotes are stripped before conversion; a missing or empty value gives the default.
    const auto value = IniFind(file, section, key);
    if (!value || value->empty())
        return static_cast<UINT>(def);
    // A negative result wraps into UINT as the cast defines.
    return static_cast<UINT>(StrToInt(*value));
}

std::optional<std::string> IniFind(const std::string& file, const char* section, const char* key)
{
    if (section == nullptr || key == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return std::nullopt;
    }
    const auto doc = loadForRead(file);
    if (!doc)
        return std::nullopt;
    const auto found = doc->Find(section, key);
    if (!found) {
        SetLastError(kErrorFileNotFound);
        return std::nullopt;
    }
    SetLastError(kErrorSuccess);
    // A copy, since the document's view does not outlive the shared pointer held here.
    return std::string(StripIniQuotes(*found));
}

std::vector<std::string> GetPrivateProfileSectionNames(const std::string& file, DWORD nSize)
{
    const auto doc = loadForRead(file);
    if (!doc)
        return {};
    SetLastError(kErrorSuccess);
    return cutList(doc->SectionNames(), nSize);
}

std::vector<std::string> GetPrivateProfileSection(const char* section, DWORD nSize, const std::string& file)
{
    if (section == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return {};
    }
    const auto doc = loadForRead(file);
    if (!doc)
        return {};
    auto lines = doc->SectionLines(section);
    if (!lines) {
        SetLastError(kErrorFileNotFound);
        return {};
    }
    SetLastError(kErrorSuccess);
    return cutList(std::move(*lines), nSize);
}

BOOL GetPrivateProfileStruct(const char* section, const char* key, void* data, UINT size, const std::string& file)
{
    if (section == nullptr || key == nullptr || (data == nullptr && size != 0))
        return FailWith(kErrorInvalidParameter);
    const auto doc = loadForRead(file);
    const auto found = doc ? doc->Find(section, key) : std::nullopt;
    if (!found)
        return FailWith(kErrorFileNotFound);
    const std::string_view hex = *found;
    // Two hex digits per data byte plus two for the checksum: size 2 needs 6 characters, as in
    // "010203".
    if (hex.size() != 2 * (static_cast<std::size_t>(size) + 1))
        return FailWith(kErrorInvalidData);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size) + 1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int hi = hexDigit(hex[2 * i]);
        const int lo = hexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return FailWith(kErrorInvalidData);
        bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    // The checksum is the low byte of the sum of the data bytes: 0x01 + 0x02 = 0x03 matches the
    // last byte of "010203". Either case of hex digit is accepted.
    unsigned sum = 0;
    for (UINT i = 0; i < size; ++i)
        sum += bytes[i];
    if (static_cast<unsigned char>(sum & 0xFF) != bytes[size])
        return FailWith(kErrorInvalidData);
    // Skipped for size 0, which is why null data is allowed with it; the value must then be "00".
    if (size != 0)
        std::memcpy(data, bytes.data(), size);
    SetLastError(kErrorSuccess);
    return kTrue;
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const std::string& file)
{
    return writeValue(section, key, value, file);
}

BOOL WritePrivateProfileStruct(const char* section, const char* key, const void* data, UINT size,
                               const std::string& file)
{
    // Null data removes the key.
    if (data == nullptr)
        return writeValue(section, key, nullptr, file);
    static const char digits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string hex;
    hex.reserve(2 * (static_cast<std::size_t>(size) + 1));
    unsigned sum = 0;
    // One pass writes the size data bytes and then, at i == size, the checksum; {0x01, 0x02}
    // becomes "010203" in upper-case digits.
    for (UINT i = 0; i <= size; ++i) {
        const unsigned char b = i < size ? bytes[i] : static_cast<unsigned char>(sum & 0xFF);
        if (i < size)
            sum += b;
        hex += digits[b >> 4];
        hex += digits[b & 0xF];
    }
    return writeValue(section, key, hex.c_str(), file);
}

} // namespace winapi
