/*
 * Shows the search-filter flags as check marks and radios, enables the fields that belong to each,
 * and gathers all the controls into one form when OK is pressed. StoreSearchFilter judges that
 * form; the dialog ends only if it was stored, and otherwise says what is wrong and stays open.
 * The handlers that run before OK change nothing but the controls.
 */
#include "dialogs/DLGSerchFilter.h"

#include <commctrl.h>

#include <string>

#include "dialogs/ControlText.h"
#include "dialogs/DialogLook.h"
#include "dialogs/SearchFilterSettings.h"
#include "engine/recovery/SearchFilter.h"
#include "platform/System.h"
#include "res/Resource.h"
#include "res/ScanRangeResource.h"

namespace {

constexpr int kSearchFilterBandLine = 40;
constexpr char kCreatedTime[] = "Created time";
constexpr char kModifiedTime[] = "Modified time";

// The picked date, or today when the picker holds no valid one.
FilterDate PickedDateOrToday(const CDateTimeCtrl& picker) {
    SYSTEMTIME time{};
    if (picker.GetTime(&time) != GDT_VALID) ::GetLocalTime(&time);
    return {time.wYear, time.wMonth, time.wDay};
}

}  // namespace

BEGIN_MESSAGE_MAP(CDLGSerchFilter, CDialog)
    ON_BN_CLICKED(IDC_SF_ALL_FILES, OnRadioSearchAllFiles)
    ON_BN_CLICKED(IDC_SF_FILES_BELOW, OnRadioSearchFilesBelow)
    ON_BN_CLICKED(IDC_SF_BY_SIZE, OnCheckFileSize)
    ON_BN_CLICKED(IDC_SF_BY_TIME, OnCheckTime)
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDLGSerchFilter::CDLGSerchFilter(CWnd* parent) : CDialog(IDD_SERCH_FILTER, parent) {
    // The template holds date pickers, whose window class comes with the date classes.
    INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_DATE_CLASSES};
    ::InitCommonControlsEx(&classes);
}

void CDLGSerchFilter::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_SF_BY_TIME, m_checkTime);
    DDX_Control(dx, IDC_SF_LOWER_KB, m_editLowerKb);
    DDX_Control(dx, IDC_SF_UPPER_KB, m_editUpperKb);
    DDX_Control(dx, IDC_SF_BY_SIZE, m_checkSize);
    DDX_Control(dx, IDC_SF_TIME_KIND, m_comboTimeKind);
    DDX_Control(dx, IDC_SF_FROM_DATE, m_dateFrom);
    DDX_Control(dx, IDC_SF_TO_DATE, m_dateTo);
    DDX_Control(dx, IDC_SF_ALL_FILES, m_radioAllFiles);
    DDX_Control(dx, IDC_SF_FILES_BELOW, m_radioFilesBelow);
    DDX_Control(dx, IDOK, m_btnOk);
    DDX_Control(dx, IDC_SF_EXTENSIONS, m_editExtensions);
}

BOOL CDLGSerchFilter::OnInitDialog() {
    CDialog::OnInitDialog();
    // Kept as a member because Windows goes on using the brush after OnCtlColor has returned it.
    m_brushFace.CreateSolidBrush(kDialogFace);
    CRect c;
    GetClientRect(&c);
    const CRect ok(c.right - 80, c.bottom - 30, c.right - 10, c.bottom - 10);
    m_btnOk.MoveWindow(&ok);

    m_checkSize.SetCheck(g_bFilterBySize == 1 ? BST_CHECKED : BST_UNCHECKED);
    // The fields are set along with the mark because SetCheck sends no click, so OnCheckFileSize
    // does not run here.
    EnableSizeControls(g_bFilterBySize == 1);
    m_checkTime.SetCheck(g_bFilterByTime == 1 ? BST_CHECKED : BST_UNCHECKED);
    EnableTimeControls(g_bFilterByTime == 1);
    // The sense turns over here: the flag says that the extension list counts, while the helper
    // asks whether all files do. A flag of 1 therefore passes false, which checks the second radio
    // and opens the list for editing.
    ChooseAllFiles(g_bFilterByType != 1);

    // OnOK passes on the chosen entry's text, not its index, so the wording of these two entries
    // is part of what StoreSearchFilter receives.
    m_comboTimeKind.AddString(kCreatedTime);
    m_comboTimeKind.AddString(kModifiedTime);
    m_comboTimeKind.SelectString(-1, kCreatedTime);
    m_editExtensions.SetWindowText(DefaultExtensionListText().c_str());
    return TRUE;
}

void CDLGSerchFilter::EnableSizeControls(BOOL enable) {
    m_editLowerKb.EnableWindow(enable);
    m_editUpperKb.EnableWindow(enable);
}

void CDLGSerchFilter::EnableTimeControls(BOOL enable) {
    m_comboTimeKind.EnableWindow(enable);
    m_dateFrom.EnableWindow(enable);
    m_dateTo.EnableWindow(enable);
}

// Both the opening and the two radio handlers go through here, which keeps the radios opposite to
// each other and the list editable only while it is in use.
void CDLGSerchFilter::ChooseAllFiles(bool all) {
    m_radioAllFiles.SetCheck(all ? BST_CHECKED : BST_UNCHECKED);
    m_radioFilesBelow.SetCheck(all ? BST_UNCHECKED : BST_CHECKED);
    m_editExtensions.EnableWindow(!all);
}

void CDLGSerchFilter::OnRadioSearchAllFiles() { ChooseAllFiles(true); }

void CDLGSerchFilter::OnRadioSearchFilesBelow() { ChooseAllFiles(false); }

void CDLGSerchFilter::OnCheckFileSize() { EnableSizeControls(m_checkSize.GetCheck() == BST_CHECKED); }

void CDLGSerchFilter::OnCheckTime() { EnableTimeControls(m_checkTime.GetCheck() == BST_CHECKED); }

void CDLGSerchFilter::OnOK() {
    SearchFilterForm form;
    form.searchAllFiles = m_radioAllFiles.GetCheck() == BST_CHECKED;
    form.extensionList = TextOf(m_editExtensions);
    // Each part is sent whether or not its box is checked; disabled fields keep their texts, and
    // the flag beside them says if they count. With the size box clear, bySize is false but
    // lowerKb and upperKb still carry what the boxes hold.
    form.bySize = m_checkSize.GetCheck() == BST_CHECKED;
    form.lowerKb = TextOf(m_editLowerKb);
    form.upperKb = TextOf(m_editUpperKb);
    form.byTime = m_checkTime.GetCheck() == BST_CHECKED;
    form.timeKind = TextOf(m_comboTimeKind);
    form.from = PickedDateOrToday(m_dateFrom);
    form.to = PickedDateOrToday(m_dateTo);
    // Both refusals return before the base OnOK, so the dialog stays open with the user's entries
    // in place for correction.
    switch (StoreSearchFilter(form)) {
        case FilterFormVerdict::BadSizeFormat:
            platform::MessageBoxA(m_hWnd, "Invalid file size format.", "Error", MB_OK | MB_ICONERROR);
            return;
        case FilterFormVerdict::ZeroSize:
            platform::MessageBoxA(m_hWnd, "Size of the file can not be zero.", "Error", MB_OK | MB_ICONERROR);
            return;
        case FilterFormVerdict::Stored: break;
    }
    CDialog::OnOK();
}

BOOL CDLGSerchFilter::PreTranslateMessage(MSG* msg) {
    // Enter starts a new line in the list and presses OK elsewhere; Esc
    // cancels.
    if (IsDroppedMoveKey(msg)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

BOOL CDLGSerchFilter::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    PaintDialogBands(dc, client, kSearchFilterBandLine);
    // TRUE tells Windows that the background is done, so it does not erase over the bands.
    return TRUE;
}

HBRUSH CDLGSerchFilter::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType) {
    // A null wnd gives id 0, which falls to the base class. The labels, radios and check boxes
    // listed here draw their text straight onto the face colour; the edit boxes keep their
    // standard look.
    switch (wnd ? wnd->GetDlgCtrlID() : 0) {
        case IDC_SF_INTRO:
        case IDC_SF_FROM_LABEL:
        case IDC_SF_KB_TO_LABEL:
        case IDC_SF_KB_LABEL:
        case IDC_SF_TO_LABEL:
        case IDC_SF_ALL_FILES:
        case IDC_SF_FILES_BELOW:
        case IDC_SF_BY_SIZE:
        case IDC_SF_BY_TIME: dc->SetBkMode(TRANSPARENT); return m_brushFace;
        default: return CDialog::OnCtlColor(dc, wnd, ctlType);
    }
}
