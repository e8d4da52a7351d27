// The file commands: each runs one operation of the file manager, showing
// its items on progress line 2, logging the errors it ignores as warnings
// and stopping when the run is cancelled.
#include "installer/commands/commander.h"

#include "installer/common/filemanager.h"

namespace dorvik {

// The file manager runs each operation and calls these overrides as it goes, and every one of them
// passes the call on to the owning commander. The class keeps a reference to that commander, so it
// must not outlive it; each command below creates one on its stack.
class CCommander::CDorvikFileManager : public CFileManager {
public:
    explicit CDorvikFileManager(CCommander& owner) : m_owner(owner) {}

protected:
    void OnBegin(int count) override
    {
        if (IProgress* p = m_owner.GetProgress()) {
            p->ShowThirdLine(true);
            p->SetRange(2, count);
            p->SetPos(2, 0);
        }
    }
    void OnBeforeItem() override
    {
        if (IProgress* p = m_owner.GetProgress())
            p->SetLineText(2, GetSourcePath());
    }
    void OnAfterItem() override
    {
        if (IProgress* p = m_owner.GetProgress())
            p->StepIt(2);
    }
    void OnEnd() override
    {
        if (IProgress* p = m_owner.GetProgress())
            p->ShowThirdLine(false);
    }
    void OnIgnoredError() override { m_owner.Protocol().AddLine("IGNORED ERROR : " + GetMessage(), true, true); }
    // The manager asks this during its work. Once a cancel is requested, the manager's
    // errTerminated code is turned into TerminatedByUser by TakeFileResult.
    bool ContinueOperation() override { return !m_owner.Context().IsCancelRequested(); }
    // Relative paths are resolved by the run context, the same way the other commands resolve
    // theirs.
    std::string ResolvePath(const std::string& path) const override { return m_owner.Context().ResolvePath(path); }

private:
    CCommander& m_owner;
};

// Only a failure that is not a termination copies the manager's message into m_strDetail. On errOK
// or errTerminated, m_strDetail keeps whatever it held before.
CommandResult CCommander::TakeFileResult(const CFileManager& manager)
{
    switch (manager.GetErrorCode()) {
    case CFileManager::errOK:
        return CommandResult::Ok;
    case CFileManager::errTerminated:
        return CommandResult::TerminatedByUser;
    default:
        m_strDetail = manager.GetMessage();
        return CommandResult::FileOperationFailed;
    }
}

CommandResult CCommander::FileCopy(const std::string& source, const std::string& target, bool overwrite,
                                   bool clearReadOnly, bool recursive, bool ignoreErrors)
{
    // Each command builds a new manager, so the error code and message it reads come from this one
    // operation only.
    CDorvikFileManager manager(*this);
    manager.Copy(source, target, overwrite, clearReadOnly, recursive, ignoreErrors);
    return TakeFileResult(manager);
}

CommandResult CCommander::FileMove(const std::string& source, const std::string& target, bool folders,
                                   bool ignoreErrors)
{
    CDorvikFileManager manager(*this);
    manager.Move(source, target, folders, ignoreErrors);
    return TakeFileResult(manager);
}

CommandResult CCommander::FileRename(const std::string& source, const std::string& pattern, bool folders,
                                     bool ignoreErrors)
{
    CDorvikFileManager manager(*this);
    manager.Rename(source, pattern, folders, ignoreErrors);
    return TakeFileResult(manager);
}

CommandResult CCommander::FileDelete(const std::string& path, bool recursive, bool ignoreErrors)
{
    CDorvikFileManager manager(*this);
    manager.Delete(path, recursive, ignoreErrors);
    return TakeFileResult(manager);
}

CommandResult CCommander::FileSetAttributes(const std::string& path, std::uint32_t mask, bool recursive,
                                            bool ignoreErrors)
{
    CDorvikFileManager manager(*this);
    manager.SetAttributes(path, mask, recursive, ignoreErrors);
    return TakeFileResult(manager);
}

CommandResult CCommander::FileClearAttributes(const std::string& path, std::uint32_t mask, bool recursive,
                                              bool ignoreErrors)
{
    CDorvikFileManager manager(*this);
    manager.ClearAttributes(path, mask, recursive, ignoreErrors);
    return TakeFileResult(manager);
}

// CreatePath takes no ignoreErrors flag, so any error it reports becomes FileOperationFailed.
CommandResult CCommander::FileCreatePath(const std::string& path)
{
    CDorvikFileManager manager(*this);
    manager.CreatePath(path);
    return TakeFileResult(manager);
}

} // namespace dorvik
