// Ids of the user accounts' dialogs, the alert and copy settings and the mail server dialog.
#pragma once

#define IDD_MAIL_SERVER 144
#define IDD_USER_ALERT 131
#define IDD_USER_COPY 145

#define IDC_MS_ADDRESS 1240
#define IDC_MS_SERVER 1241
#define IDC_MS_ACCOUNT 1242
#define IDC_MS_PASSWORD 1243
#define IDC_MS_PORT 1244
#define IDC_MS_SERVER_LABEL 1245
#define IDC_MS_ADDRESS_LABEL 1246
#define IDC_MS_ACCOUNT_LABEL 1247
#define IDC_MS_PASSWORD_LABEL 1248
#define IDC_MS_PORT_LABEL 1249
#define IDC_MS_AUTH 1250
#define IDC_MS_LOGIN_GROUP 7001
#define IDC_MS_TLS_NOTE 7002
