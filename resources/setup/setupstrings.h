// The string tables of setup and uninstall. The two programs number their
// texts independently, so each has its own table.
#pragma once

namespace kelm_setup::res {

// Setup's identifiers run without gaps from 131 to 162. Each needs an entry in setup's table in
// setupstrings.cpp, since LoadString returns an empty string for any identifier missing there.
inline constexpr int IDS_NEXT = 131;
inline constexpr int IDS_BACK = 132;
inline constexpr int IDS_CANCEL = 133;
inline constexpr int IDS_FINISH = 134;
inline constexpr int IDS_HELP = 135;
inline constexpr int IDS_CAPTION = 136;
inline constexpr int IDS_LICENSE_FILE = 137;
// This entry is a file name, not a message. CSetupApp joins it onto the kit folder to find the
// settings file and copies that file into the installation folder, so changing the text changes
// which file setup reads.
inline constexpr int IDS_APP_INI = 138;
inline constexpr int IDS_ABORT_QUESTION = 139;
inline constexpr int IDS_DELETE_OLD_FOLDER = 140;
inline constexpr int IDS_OLD_FOLDER_DELETED = 141;
inline constexpr int IDS_OLD_FOLDER_KEPT = 142;
inline constexpr int IDS_LICENSE_MISSING = 143;
inline constexpr int IDS_LOG_OPEN_FAILED = 144;
inline constexpr int IDS_CANNOT_CREATE_FOLDER = 145;
inline constexpr int IDS_DSN_FAILED = 146;
inline constexpr int IDS_APP_INI_BAD = 147;
inline constexpr int IDS_NOT_ADMIN = 148;
inline constexpr int IDS_SHORTCUTS_FAILED = 149;
inline constexpr int IDS_APP_INI_MISSING = 150;
inline constexpr int IDS_COPY_FAILED = 151;
inline constexpr int IDS_REGISTRY_FAILED = 152;
inline constexpr int IDS_NO_CLIENT = 153;
inline constexpr int IDS_INSTALL_ABORTED = 154;
inline constexpr int IDS_SUMMARY_FOLDER = 155;
inline constexpr int IDS_SUMMARY_GROUP = 156;
inline constexpr int IDS_SUMMARY_DSN = 157;
inline constexpr int IDS_UNINSTALL_FAILED = 158;
inline constexpr int IDS_ALREADY_INSTALLED = 159;
inline constexpr int IDS_INSTALL_CANCELLED = 160;
inline constexpr int IDS_FILES_DAT_ERROR = 161;
// Its %s receives the sudo command line built by RunAsAdministratorCommand, which Run appends on a
// new line after the IDS_NOT_ADMIN text.
inline constexpr int IDS_RUN_AS_ADMIN = 162;

// Texts of the wizard's pages.
inline constexpr const char* kLicenseCaption = "Установка приложения %s";
// The page texts are plain constants, not table entries, so they never pass through LoadString.
inline constexpr const char* kLicenseRead = "Внимательно прочтите лицензионное соглашение";
inline constexpr const char* kLicenseAccept = "ДА, принимаю";
inline constexpr const char* kLicenseDecline = "НЕТ, прервать инсталляцию";
inline constexpr const char* kPathLabel = "Директории инсталляции ПП:";
inline constexpr const char* kPathChoose = "Выбрать директорию";
inline constexpr const char* kInfoLabel = "Текущие настройки инсталляции:";

// "" when the table has no such text.
const char* LoadString(int id);

} // namespace kelm_setup::res

namespace kelm_uninstall::res {

// Uninstall's identifiers, 130 to 139, overlap setup's range; only the namespace tells which table
// a name belongs to.
inline constexpr int IDS_FOLDER_FAILED = 130;
inline constexpr int IDS_REGISTRY_FAILED = 131;
inline constexpr int IDS_CONFIRM = 132;
inline constexpr int IDS_APP_INI_FAILED = 133;
inline constexpr int IDS_GROUP_FAILED = 134;
inline constexpr int IDS_NOT_ADMIN = 135;
inline constexpr int IDS_LOG_OPEN_FAILED = 136;
inline constexpr int IDS_FILES_DAT_ERROR = 137;
inline constexpr int IDS_NOT_TEMPORARY_COPY = 138;
inline constexpr int IDS_TEMPORARY_COPY_DELETED = 139;

inline constexpr const char* kDialogCaption = "Uninstall";

// Looks only in the uninstall table, so a number taken from setup's namespace gives whatever
// uninstall text shares it, or an empty string.
const char* LoadString(int id);

} // namespace kelm_uninstall::res
