// Resource identifiers shared by the resource script and the window code.
#pragma once

#define IDD_MAIN 101
#define IDI_MAIN 101
#define IDI_SMALL 102

#define IDC_RELOAD 1001
#define IDC_LIST 1002
#define IDC_RELEASE 1003
#define IDC_ENGLISH 1004
#define IDC_REWRITE 1006
#define IDC_TYPE_EDIT 1007
