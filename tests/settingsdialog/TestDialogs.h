// Dialog templates of the settings dialog tests.
#pragma once

#define IDD_TEST_SHEET_HOST 100
#define IDD_TEST_EMPTY_PAGE 101
#define IDD_TEST_PAGE_A 102
#define IDD_TEST_PAGE_B 103
#define IDD_TEST_MISSING_PAGE 199  // no template of this id
#define IDD_TEST_FRAME 110
#define IDD_TEST_INFO_PAGE 111  // the information page's controls (the program has no template)
#define IDD_TEST_PAGE9 112      // the option pages' controls (the program has no template)
#define IDD_TEST_PAGE12 113
#define IDD_TEST_PAGE13 114

#define IDC_TEST_TREE 1142
#define IDC_TEST_PAGE_AREA 1143
#define IDC_TEST_PAGE_A_EDIT 2001
#define IDC_TEST_PAGE_B_CHECK 2002
#define IDC_TEST_FRAME_OTHER 2003
