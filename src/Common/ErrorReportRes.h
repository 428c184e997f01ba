// Resource ids of the exit error report dialog (shared by the resource script and the code).
#pragma once
#define IDD_ERROR_REPORT 236
#define IDC_ERROR_REPORT_TEXT 1177
#define IDC_ERROR_REPORT_ICON 1329
#define IDC_ERROR_REPORT_COPY 1289
