/*
 * Writes and reads the permission record file: a length-prefixed marker, a version pair 1 and 0, a
 * record count, then for each record a kind and two length-prefixed strings, with every integer
 * stored as four bytes, lowest byte first. Save builds the whole image in memory, then writes it
 * in one pass under an exclusive lock. Load takes a shared lock, reads the whole file, and parses
 * it through Reader, which refuses any read past the end of the data. Find looks up one record by
 * exact kind and name.
 */
#include "installer/commands/scriptlist.h"

#include "installer/packed/exceptions.h"
#include "winapi/files.h"
#include "winapi/text.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace dorvik {

namespace {

// Lowest byte first: 0x01020304 becomes the bytes 04 03 02 01.
void put32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(v >> (8 * i));
}

// Writes no terminator; an empty string writes only four zero bytes.
void putString(std::string& out, const std::string& s)
{
    put32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}

class Reader {
public:
    explicit Reader(const std::string& data) : m_data(data) {}
    bool u32(std::uint32_t& v)
    {
        // Written as a subtraction so the check cannot overflow; m_pos never passes the size, so
        // the subtraction does not wrap.
        if (m_data.size() - m_pos < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(m_data[m_pos + i])) << (8 * i);
        m_pos += 4;
        return true;
    }
    bool string(std::string& s)
    {
        std::uint32_t n;
        // A length longer than the bytes left fails the read rather than returning a shortened
        // string.
        if (!u32(n) || m_data.size() - m_pos < n)
            return false;
        s = m_data.substr(m_pos, n);
        m_pos += n;
        return true;
    }

private:
    // Only a reference: the string passed in must outlive the Reader.
    const std::string& m_data;
    std::size_t m_pos = 0;
};

} // namespace

TScriptListItem* CScriptList::Find(std::int32_t kind, const std::string& name) const
{
    for (TListItem* p = GetHead(); p; p = p->m_pNext) {
        auto* item = static_cast<TScriptListItem*>(p);
        if (item->m_nKind == kind && item->m_strName == name)
            return item;
    }
    return nullptr;
}

void CScriptList::Save(const std::string& path) const
{
    std::string out;
    putString(out, kMarker);
    put32(out, 1);
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(GetCount()));
    for (TListItem* p = GetHead(); p; p = p->m_pNext) {
        auto* item = static_cast<TScriptListItem*>(p);
        put32(out, static_cast<std::uint32_t>(item->m_nKind));
        putString(out, item->m_strName);
        putString(out, item->m_strText);
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        CFileException::ThrowErrno(errno, path);
    ::flock(fd, LOCK_EX);
    // The mode given to open applies only when the file is created; fchmod also narrows a file
    // that already existed.
    if (::fchmod(fd, 0600) != 0) {
        int err = errno;
        ::close(fd);
        CFileException::ThrowErrno(err, path);
    }
    try {
        WriteAllOrThrow(fd, out.data(), out.size(), path);
    } catch (const CFileException&) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        CFileException::ThrowErrno(errno, path);
}

std::string NotOwnFileReason(const std::string& path)
{
    auto file = winapi::FileForReading::Open(path, winapi::FileForReading::Owner::ThisUser);
    // An empty result means the file opened as this user's own, or it does not exist.
    return file.IsOpen() || file.Errno() == ENOENT ? std::string() : file.Refusal();
}

CScriptList::LoadResult CScriptList::Load(const std::string& path, bool ownOnly, std::string* why)
{
    DeleteAll();
    using winapi::FileForReading;
    FileForReading file = FileForReading::Open(path, ownOnly ? FileForReading::Owner::ThisUser
                                                             : FileForReading::Owner::Anyone);
    if (!file.IsOpen()) {
        // A nonzero errno is a system failure and throws; zero means the type or owner checks
        // refused the file.
        if (file.Errno() != 0)
            CFileException::ThrowErrno(file.Errno(), path);
        if (why)
            *why = file.Refusal();
        return loadNotOwn;
    }
    const int fd = file.Fd();
    ::flock(fd, LOCK_SH);
    std::string data;
    if (!winapi::ReadAll(fd, data))
        CFileException::ThrowErrno(errno, path);

    Reader in(data);
    std::string marker;
    std::uint32_t one, zero, count;
    if (!in.string(marker) || !in.u32(one) || !in.u32(zero))
        return loadCutShort;
    // The marker is compared ignoring case, but the version numbers must match exactly.
    if (!winapi::Utf8EqualNoCase(marker, kMarker))
        return loadBadMarker;
    if (one != 1 || zero != 0)
        return loadBadVersion;
    if (!in.u32(count))
        return loadCutShort;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t kind;
        auto item = std::make_unique<TScriptListItem>();
        // A record cut short empties the whole list, so no partial load remains.
        if (!in.u32(kind) || !in.string(item->m_strName) || !in.string(item->m_strText)) {
            DeleteAll();
            return loadCutShort;
        }
        item->m_nKind = static_cast<std::int32_t>(kind);
        Insert(item.release(), 0); // the list holds them in reverse file order
    }
    return loadOK;
}

const char* ScriptKindName(std::int32_t kind)
{
    switch (kind) {
    case 1: return "Table";
    case 2: return "View";
    case 3: return "Stored prosedure";
    case 4: return "User Defined Function";
    default: return nullptr;
    }
}

} // namespace dorvik
