// Identifiers of the dialog, its controls and the icons, shared by the resource script and ui/.
#pragma once

// Plain numbers only: windres reads this file as well as the C++ compiler.

// Dialogs and icons: 100-199 (a dialog and an icon may share a number; they are different types).
#define IDD_MAIN 101
#define IDI_MAIN 101
#define IDI_SMALL 102
// The check window.
#define IDD_CHECK 110

// Controls of IDD_MAIN: 1000-1099.
#define IDC_RELOAD 1001
#define IDC_LIST 1002
#define IDC_RELEASE 1003
#define IDC_ENGLISH 1004
#define IDC_REWRITE 1006
#define IDC_TYPE_EDIT 1007
// Controls of IDD_CHECK: the report and its Copy button; Close is IDCANCEL, so that Esc closes.
#define IDC_CHECK_TEXT 1010
#define IDC_CHECK_COPY 1011

// Items of the list's context menu: 2000-2099.
#define IDM_UNDO 2001
#define IDM_HIDE 2002
#define IDM_UNHIDE 2003
#define IDM_COPY 2004
#define IDM_SAVE_TABLE 2005
#define IDM_CHECK_DISK 2006
#define IDM_RESTORE_TABLE 2007
