// Resource ids of the scenario jump dialog (shared by the resource script and the code).
#pragma once
#define IDD_SCENARIO_JUMP 161
#define IDC_SCENARIO_JUMP_FILE 1092
#define IDC_SCENARIO_JUMP_LABEL 1093
#define IDC_SCENARIO_JUMP_RESET 1095
#define IDC_SCENARIO_JUMP_FILE_TEXT 1096
#define IDC_SCENARIO_JUMP_LABEL_TEXT 1097
