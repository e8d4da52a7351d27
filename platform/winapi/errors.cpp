/*
 * Keeps a per-thread last-error number, turns errno values into Win32 numbers, and turns Win32
 * numbers and HRESULTs back into text. The layer's failing calls go through FailWithErrno or
 * FailWith, which store the translated number with SetLastError and return FALSE, so a caller can
 * end with `return FailWith(...)`. FormatMessage looks a number up in a fixed two-language table
 * first. For numbers carrying kCustomerErrorBit, which is how errno values without a Win32
 * counterpart are stored, it falls back to the C library's errno text. FormatHResult unwraps
 * HRESULTs built around a Win32 number and hands the number to FormatMessage.
 */
#include "winapi/errors.h"

#include "winapi/text.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>
#include <string.h>
#include <sys/stat.h>

namespace winapi {
namespace {

// thread_local, so each thread reads back only its own failures; a thread that never failed reads
// 0, success.
thread_local DWORD t_lastError = 0;

// Decides between "file not found" and "path not found" for ENOENT: true when the folder that
// would hold the last name is missing or is not a folder. Example: "/tmp/x/y" with no /tmp/x gives
// stat("/tmp/x") failing, so true.
bool parentFolderMissing(const std::string& path)
{
    if (path.empty())
        return false;
    std::string parent = path;
    // Trailing slashes go first, so "/a/b/" judges "/a" and not "/a/b".
    while (!parent.empty() && parent.back() == '/')
        parent.pop_back();
    const auto slash = parent.rfind('/');
    if (slash == std::string::npos)
        return false; // relative name in the current folder, which exists
    // A slash at index 0 means the parent is the root: "/foo" keeps "/" rather than an empty
    // string.
    parent.resize(slash == 0 ? 1 : slash);
    struct stat st {};
    // stat follows links, so a link to a folder counts as an existing folder.
    return ::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

} // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

DWORD Win32ErrorFromErrno(int err, const std::string& path, bool existsAsAlreadyExists)
{
    switch (err) {
    case 0: return kErrorSuccess;
    // The path is consulted only here; with the default empty path parentFolderMissing returns
    // false, giving kErrorFileNotFound.
    case ENOENT: return parentFolderMissing(path) ? kErrorPathNotFound : kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EXDEV: return kErrorNotSameDevice;
    case EROFS: return kErrorWriteProtect;
    case EBUSY:
    case ETXTBSY: return kErrorSharingViolation;
    case EEXIST: return existsAsAlreadyExists ? kErrorAlreadyExists : kErrorFileExists;
    case EINVAL: return kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case ENAMETOOLONG: return kErrorFilenameExcedRange;
    case EIO: return kErrorIoDevice;
    case ELOOP: return kErrorCantResolveFilename;
    // An errno without a row keeps its number, tagged with kCustomerErrorBit, so FormatMessage can
    // strip the bit and show the C library's text for it.
    default: return kCustomerErrorBit | static_cast<DWORD>(err);
    }
}

BOOL FailWithErrno(int err, const std::string& path, bool existsAsAlreadyExists)
{
    SetLastError(Win32ErrorFromErrno(err, path, existsAsAlreadyExists));
    return kFalse;
}

BOOL FailWith(DWORD code)
{
    SetLastError(code);
    return kFalse;
}

namespace {

// One table row: a Win32 number with its English and Russian text.
struct SystemText {
    DWORD code;
    const char* english;
    const char* russian;
};

// Searched linearly by FormatMessage; each number appears once, so the first match is the only
// one.
constexpr SystemText kSystemTexts[] = {
    {0, "The operation completed successfully.", "Операция успешно завершена."},
    {2, "The system cannot find the file specified.", "Не удаётся найти указанный файл."},
    {3, "The system cannot find the path specified.", "Не удаётся найти указанный путь."},
    {4, "The system cannot open the file.", "Системе не удаётся открыть файл."},
    {5, "Access is denied.", "Отказано в доступе."},
    {6, "The handle is invalid.", "Неверный дескриптор."},
    {8, "Not enough memory resources are available to process this command.",
     "Недостаточно памяти для выполнения этой команды."},
    {13, "The data is invalid.", "Недопустимые данные."},
    {14, "Not enough storage is available to complete this operation.",
     "Недостаточно памяти для завершения операции."},
    {17, "The system cannot move the file to a different disk drive.",
     "Системе не удаётся переместить файл на другой диск."},
    {18, "There are no more files.", "Больше файлов нет."},
    {19, "The media is write protected.", "Носитель защищён от записи."},
    {32, "The process cannot access the file because it is being used by another process.",
     "Процесс не может обратиться к файлу: файл занят другим процессом."},
    {50, "The request is not supported.", "Запрос не поддерживается."},
    {80, "The file exists.", "Файл существует."},
    {87, "The parameter is incorrect.", "Параметр задан неверно."},
    {112, "There is not enough space on the disk.", "Недостаточно места на диске."},
    {145, "The directory is not empty.", "Папка не пуста."},
    {183, "Cannot create a file when that file already exists.",
     "Невозможно создать файл: такой файл уже существует."},
    {206, "The filename or extension is too long.", "Слишком длинное имя файла или расширение."},
    {234, "More data is available.", "Доступны дополнительные данные."},
    {267, "The directory name is invalid.", "Неверно задано имя папки."},
    {1009, "The configuration registry database is corrupt.", "База данных реестра повреждена."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion.",
     "Недопустимая операция с разделом реестра, помеченным для удаления."},
    {1117, "The request could not be performed because of an I/O device error.",
     "Запрос не выполнен из-за ошибки ввода-вывода на устройстве."},
    {1921, "The name of the file cannot be resolved by the system.", "Системе не удаётся разрешить имя файла."},
};

// The C library's text of an errno in the language, read through a locale
// of its own so that the process's locale stays as it is.
std::string ErrnoText(int err, UiLanguage language)
{
    // Both locales are made once, on the first call, and kept for the life of the process; "C"
    // gives the C library's English texts.
    static const locale_t english = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // Falls back to English when the ru_RU.UTF-8 locale is not installed.
    static const locale_t russian = [] {
        locale_t l = ::newlocale(LC_ALL_MASK, "ru_RU.UTF-8", static_cast<locale_t>(nullptr));
        return l != static_cast<locale_t>(nullptr) ? l : english;
    }();
    const locale_t l = language == UiLanguage::Russian ? russian : english;
    // If even the "C" locale could not be made, the text is empty rather than read from the global
    // locale.
    return l != static_cast<locale_t>(nullptr) ? ::strerror_l(err, l) : "";
}

} // namespace

std::string FormatMessage(DWORD code) { return FormatMessage(code, GetMessagesLanguage()); }

std::string FormatMessage(DWORD code, UiLanguage language)
{
    // The table is tried first, so a number found there never reaches the errno texts.
    for (const SystemText& text : kSystemTexts)
        if (text.code == code)
            return language == UiLanguage::Russian ? text.russian : text.english;
    // Numbers tagged by Win32ErrorFromErrno's default case come back to their errno once the tag
    // bit is cleared.
    if ((code & 0xF0000000u) == kCustomerErrorBit)
        return ErrnoText(static_cast<int>(code & ~kCustomerErrorBit), language);
    return "";
}

std::string FormatHResult(HRESULT hr)
{
    // Compared as unsigned, so the hex constants match whether HRESULT is signed or not.
    const auto u = static_cast<std::uint32_t>(hr);
    switch (u) {
    case 0x8007000Eu: return FormatMessage(kErrorOutOfMemory); // E_OUTOFMEMORY
    case 0x80070057u: return FormatMessage(kErrorInvalidParameter); // E_INVALIDARG
    case 0x80004005u: return "Unspecified error";
    case 0x80004001u: return "Not implemented";
    case 0x80004002u: return "No such interface supported";
    case 0x80004003u: return "Invalid pointer";
    case 0x80020009u: return "Exception occurred.";
    default: break;
    }
    // Win32 numbers wrapped as HRESULTs: example 0x80070005 keeps 5 and gives "Access is denied."
    // in the messages language; unknown low halves give "".
    if ((u & 0xFFFF0000u) == 0x80070000u)
        return FormatMessage(u & 0xFFFFu);
    return "";
}

// Several Win32 numbers fold into one cause: 3, 15, 123, 206 and 267 all give 3. Unlisted numbers,
// 0 included, give the generic 1.
int FileExceptionCauseFromWin32(DWORD code)
{
    switch (code) {
    case 2: return 2;
    case 3: case 15: case 123: case 206: case 267: return 3;
    case 4: return 4;
    case 5: case 19: case 80: case 183: return 5;
    case 6: return 6;
    case 16: return 7;
    case 18: return 8;
    case 25: return 9;
    case 1117: return 10;
    case 32: return 11;
    case 33: return 12;
    case 112: return 13;
    case 38: return 14;
    default: return 1;
    }
}

} // namespace winapi
