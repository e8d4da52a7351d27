// The result of a step line: what the interpreter answers for a command and
// what the engine decides on. The numbers are the ones the log writes and
// kits' authors read ("Return code : 6"), so they never change.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>

namespace dorvik {

enum class CommandResult : std::int32_t {
    Ok = 0,
    NotTranslated = 2,     // a line without tokens
    FunctionNotFound = 3,  // a keyword not in the table
    BadArgumentCount = 4,
    ScriptReturned = 5,    // an RScript returned its pair of values
    ScriptNotOpened = 6,   // neither in the packed file nor readable on disk
    FunctionFailed = 7,    // a dump restore that cannot be set up
    DeadConnection = 8,
    TerminatedByUser = 9,
    // One number, two meanings: the engine tells them apart by the keyword.
    InvalidScriptReturn = 11,
    ConfigureDatabase = 11,
    BadFileFormat = 12,    // the permissions file's marker
    BadFileVersion = 13,   // the permissions file's version
    FileCorrupted = 14,    // the permissions file cut short
    ServerError = 15,      // the server's own error, or a failed bulk load
    FileError = 16,
    ArchiveError = 17,
    OutOfMemory = 18,
    UnknownFailure = 19,
    FileOperationFailed = 21,
};

// A command that cannot go on, thrown from deep inside it; the interpreter
// makes it the command's result. what() is the text the log shows of it,
// "Return code : n".
class CommandFailure : public std::exception {
public:
    explicit CommandFailure(CommandResult result) : m_result(result)
    {
        std::snprintf(m_text, sizeof m_text, "Return code : %d", static_cast<int>(result));
    }
    CommandResult Result() const { return m_result; }
    const char* what() const noexcept override { return m_text; }

private:
    CommandResult m_result;
    char m_text[32];
};

} // namespace dorvik
