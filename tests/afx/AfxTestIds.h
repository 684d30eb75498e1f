/*
 * Ids that tie the test dialog and its two controls together.
 */
#pragma once

#define IDD_AFX_TEST 9801
#define IDC_AFX_BUTTON 9802
#define IDC_AFX_EDIT 9803
