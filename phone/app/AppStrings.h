#pragma once
// String ids of the application's own texts (resources/ringmoor/app.txt).

#include "WinTypes.h"

constexpr UINT IDS_NOT_INSTALLED = 59800;        // "The %s has not been installed."
constexpr UINT IDS_ASK_CLOSE_APP = 59801;        // "Are you sure you want to close %s?"
constexpr UINT IDS_ASK_CLOSE_ALL = 59802;        // "Are you sure you want to close all services?"
constexpr UINT IDS_ASK_HANGUP = 59803;           // "Are you sure you want to hang up service immediately?"
constexpr UINT IDS_ALERT_RECEIVED = 59804;       // "A new or updated recording was received at %s from %s."
constexpr UINT IDS_ALERT_HIT_OK = 59805;         // " Hit OK to terminate this Audio alert."
constexpr UINT IDS_ALERT_AUDIO = 59806;          // "%s audio alert at %s from %s."
constexpr UINT IDS_INIT_HARDWARE = 59807;        // "Initializing hardware..."
constexpr UINT IDS_ASK_CREATE_FOLDER = 59808;    // "The folder '%s' does not exist. ..."
constexpr UINT IDS_MAIL_ATTENTION = 59809;       // "Attention! %d recording(s) have been updated."
constexpr UINT IDS_SMTP_OPERATION = 59810;       // "(Operation: Use SMTP to send email directly ...)"
constexpr UINT IDS_OPERATION_TERMINATED = 59811; // "Operation have been terminated."
constexpr UINT IDS_COL_DEVICE = 59812;       // "Modem Device", then "Status", "Current User", "Session Time"
constexpr UINT IDS_NO_DEVICES = 59816;       // "No devices"
constexpr UINT IDS_STATE_CLOSED = 59817;     // "Closed"
constexpr UINT IDS_STATE_FAIL = 59818;       // "Fail"
constexpr UINT IDS_STATE_WAITING = 59819;    // "Waiting"
constexpr UINT IDS_STATE_WILL_CLOSE = 59820; // "OnLine\will be closed"
constexpr UINT IDS_STATE_ONLINE = 59821;     // "OnLine"
constexpr UINT IDS_BUTTON_OK = 59822;        // "OK"
constexpr UINT IDS_BUTTON_CANCEL = 59823;    // "Cancel"
constexpr UINT IDS_TRAY_OPEN = 59824;        // "Open Main Window"

#include "CString.h"

// The string-table text of an id (empty when there is none).
inline CString ResText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

// The configuration backup (resources/ringmoor/accounts.txt).
constexpr UINT IDS_CONF_SAVE_TITLE = 58335;     // "Save configuration to file"
constexpr UINT IDS_CONF_OPEN_TITLE = 58336;     // "Open the configuration file"
constexpr UINT IDS_CONF_FILTER = 58337;         // "Backup files  (*.cfg)|*.cfg|All Files (*.*)|*.*|"
constexpr UINT IDS_CONF_BACKUP_DONE = 58338;    // "Backup of configuration completed."
constexpr UINT IDS_CONF_RESTORE_DONE = 58339;   // "Restore of configuration completed."
constexpr UINT IDS_CONF_ASK_RESTORE = 58340;    // "The current configuration will be replaced ..."
constexpr UINT IDS_CONF_WRITE_ERROR = 58341;    // "Error while writing file."
constexpr UINT IDS_CONF_CORRUPTED = 58342;      // "The program cannot read your backup configuration. ..."
constexpr UINT IDS_CONF_HEADER_TOO_LONG = 7000; // "The backup cannot be written: its header ..."

// The user accounts and their dialogs (resources/ringmoor/accounts.txt).
constexpr UINT IDS_FIELD_EMPTY_PLAIN = 7030; // "Field cannot be empty."
constexpr UINT IDS_NEED_MAIL_SERVER = 7032; // "You must enter the settings for the outgoing mail server. ..."
constexpr UINT IDS_SOUND_TITLE = 7034;      // "Choose location for the sound file."
constexpr UINT IDS_COPY_FOLDER_TITLE = 7035; // "Select the folder to copy new recordings."
constexpr UINT IDS_NO_PASSWORD = 7040;       // "(no password required)"
constexpr UINT IDS_ONE_PASSWORD = 7041;      // "(one password for all users: '%s')"
constexpr UINT IDS_FIELD_UNIQUE = 7042;      // "Field '%s' must be unique."
constexpr UINT IDS_ASK_DELETE_USER = 7043;   // "Are you sure you want to permanently remove this user?"
constexpr UINT IDS_NAME_SAME_FOLDER =
    7051; // "Field '%s' must be unique: the names ... make the same folder name"
constexpr UINT IDS_USERS_COL_FIRST = 7044;   // the seven column headers: "User name", "T", ... "P"
