// The permission records that SavePermissions writes and
// RestorePermissions reads back, and their file.
#pragma once

#include "installer/common/slist.h"

#include <cstdint>
#include <string>

namespace dorvik {

struct TScriptListItem : TListItem {
    std::int32_t m_nKind = 0; // 1 table, 2 view, 3 stored procedure, 4 user-defined function
    std::string m_strName;
    std::string m_strText;
};

class CScriptList : public CSList {
public:
    // The record of that kind and name. Names compare exactly: on
    // PostgreSQL "Foo" and "foo" are two objects.
    TScriptListItem* Find(std::int32_t kind, const std::string& name) const;

    enum LoadResult { loadOK, loadBadMarker, loadBadVersion, loadCutShort, loadNotOwn };

    // Written for this user alone (0600). Throws CFileException when the
    // file cannot be written.
    void Save(const std::string& path) const;
    // After loadCutShort the list is empty. A symbolic link, a FIFO or
    // anything else but a regular file is not read, nor, with `ownOnly`, a
    // file that another user owns or others may write (loadNotOwn, the
    // reason in `why`). Throws CFileException when the file cannot be
    // opened.
    LoadResult Load(const std::string& path, bool ownOnly = false, std::string* why = nullptr);

    static constexpr const char* kMarker = "NUBO SavePermissions out";
};

// Why the file at `path` is not this user's own to trust: it is a link or
// no regular file, it belongs to another user, or others may write it;
// empty for one of this user's own and for no file.
std::string NotOwnFileReason(const std::string& path);

// English display names of the kinds (string resources 61382, 61384,
// 61386, 104); null for another kind.
const char* ScriptKindName(std::int32_t kind);

} // namespace dorvik
