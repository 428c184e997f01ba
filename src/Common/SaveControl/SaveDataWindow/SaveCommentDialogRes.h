// Resource ids of the save comment dialog (shared by the resource script and the code).
#pragma once
#define IDD_SAVE_COMMENT 163
#define IDC_SAVE_COMMENT_EDIT 1025
#define IDC_SAVE_COMMENT_NEVER 1188
