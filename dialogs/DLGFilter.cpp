#include "dialogs/DLGFilter.h"

#include <string>

#include "dialogs/ControlText.h"
#include "dialogs/DialogLook.h"
#include "platform/System.h"
#include "res/Resource.h"

namespace {

// The picked date, or none when the picker holds no valid one.
FilterDate PickedDateOrNone(const CDateTimeCtrl& picker) {
    SYSTEMTIME time{};
    if (picker.GetTime(&time) != GDT_VALID) return {};
    return {time.wYear, time.wMonth, time.wDay};
}

}  // namespace

BEGIN_MESSAGE_MAP(CDLGFilter, CDialog)
    ON_BN_CLICKED(IDC_FILTER_USE, OnRadioUseFilter)
    ON_BN_CLICKED(IDC_FILTER_DONT_USE, OnRadioDoNotUseFilter)
    ON_BN_CLICKED(IDC_FILTER_BY_NAME, OnCheckByFilename)
    ON_BN_CLICKED(IDC_FILTER_BY_SIZE, OnCheckBySize)
    ON_BN_CLICKED(IDC_FILTER_BY_DATE, OnCheckByDate)
    ON_CONTROL(EN_CHANGE, IDC_FILTER_SIZE_FROM, OnChangeEditSizeFrom)
    ON_CONTROL(EN_CHANGE, IDC_FILTER_SIZE_TO, OnChangeEditSizeTo)
    ON_CONTROL(CBN_CLOSEUP, IDC_FILTER_DATE_KIND, OnCloseupComboDateKind)
    ON_NOTIFY(DTN_CLOSEUP, IDC_FILTER_DATE_FROM, OnCloseupDateFrom)
    ON_NOTIFY(DTN_CLOSEUP, IDC_FILTER_DATE_TO, OnCloseupDateTo)
END_MESSAGE_MAP()

CDLGFilter::CDLGFilter(CWnd* parent) : CDialog(IDD_FILTER, parent) {
    // The template's date pickers need their window class.
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_DATE_CLASSES};
    ::InitCommonControlsEx(&classes);
}

void CDLGFilter::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_FILTER_USE, m_radioUse);
    DDX_Control(dx, IDC_FILTER_DONT_USE, m_radioDoNotUse);
    DDX_Control(dx, IDC_FILTER_BY_NAME, m_checkByName);
    DDX_Control(dx, IDC_FILTER_BY_SIZE, m_checkBySize);
    DDX_Control(dx, IDC_FILTER_BY_DATE, m_checkByDate);
    DDX_Control(dx, IDC_FILTER_DATE_KIND, m_comboDateKind);
    DDX_Control(dx, IDC_FILTER_GROUP, m_comboGroup);
    DDX_Control(dx, IDC_FILTER_SIZE_FROM, m_editSizeFrom);
    DDX_Control(dx, IDC_FILTER_SIZE_TO, m_editSizeTo);
    DDX_Control(dx, IDC_FILTER_DATE_FROM, m_dateFrom);
    DDX_Control(dx, IDC_FILTER_DATE_TO, m_dateTo);
}

BOOL CDLGFilter::OnInitDialog() {
    CDialog::OnInitDialog();
    m_radioUse.SetCheck(BST_CHECKED);
    m_radioUse.EnableWindow(TRUE);
    m_radioDoNotUse.EnableWindow(TRUE);
    m_settings = AdvancedFilterSettings{};
    for (const char* group : kExtensionGroups) m_comboGroup.AddString(group);
    m_comboGroup.SelectString(-1, kExtensionGroups[0]);
    for (const char* kind : {kDateKindCreated, kDateKindModified, kDateKindAccessed}) m_comboDateKind.AddString(kind);
    m_comboDateKind.SelectString(-1, kDateKindCreated);
    m_editSizeFrom.SetWindowText("0");
    m_editSizeTo.SetWindowText("0");
    m_checkByName.SetCheck(BST_CHECKED);
    EnableByCheckBoxes();
    m_bReady = 1;
    return TRUE;
}

void CDLGFilter::OnOK() {
    const auto [first, last] = OrderedDates(PickedDateOrNone(m_dateFrom), PickedDateOrNone(m_dateTo));
    m_settings.first = first;
    m_settings.last = last;
    m_settings.useFilter = IsTicked(m_radioUse);
    m_settings.bySize = IsTicked(m_checkBySize);
    m_settings.byName = IsTicked(m_checkByName);
    m_settings.byDate = IsTicked(m_checkByDate);
    m_settings.extensionGroup = TextOf(m_comboGroup);
    m_settings.dateKind = TextOf(m_comboDateKind);
    const std::string lower = TextOf(m_editSizeFrom);
    const std::string upper = TextOf(m_editSizeTo);
    if (!IsSizeText(lower) || !IsSizeText(upper)) {
        platform::MessageBoxA(m_hWnd, "Invalid file size format.", "Error", platform::kMbOk | platform::kMbIconHand);
        return;
    }
    const auto [smaller, larger] = SizeBoundsFromKb(lower, upper);
    m_settings.lowerSize = smaller;
    m_settings.upperSize = larger;
    CDialog::OnOK();
}

int CDLGFilter::GetFilterSettings(AdvancedFilterSettings& settings) const {
    settings = m_settings;
    return 1;
}

void CDLGFilter::EnableFilterControls(BOOL enable) {
    CWnd* const controls[] = {&m_dateFrom,   &m_dateTo,      &m_editSizeFrom, &m_editSizeTo, &m_comboDateKind,
                              &m_comboGroup, &m_checkByName, &m_checkBySize,  &m_checkByDate};
    for (CWnd* control : controls) control->EnableWindow(enable);
}

void CDLGFilter::EnableByCheckBoxes() {
    OnCheckByFilename();
    OnCheckBySize();
    OnCheckByDate();
}

void CDLGFilter::Tick(CButton& box) {
    if (m_bReady) box.SetCheck(BST_CHECKED);
}

void CDLGFilter::OnRadioUseFilter() { EnableFilterControls(TRUE); }

void CDLGFilter::OnRadioDoNotUseFilter() { EnableFilterControls(FALSE); }

void CDLGFilter::OnCheckByFilename() { m_comboGroup.EnableWindow(IsTicked(m_checkByName)); }

void CDLGFilter::OnCheckBySize() {
    const BOOL ticked = IsTicked(m_checkBySize);
    m_editSizeFrom.EnableWindow(ticked);
    m_editSizeTo.EnableWindow(ticked);
}

void CDLGFilter::OnCheckByDate() {
    const BOOL ticked = IsTicked(m_checkByDate);
    m_comboDateKind.EnableWindow(ticked);
    m_dateFrom.EnableWindow(ticked);
    m_dateTo.EnableWindow(ticked);
}

void CDLGFilter::OnChangeEditSizeFrom() { Tick(m_checkBySize); }

void CDLGFilter::OnChangeEditSizeTo() { Tick(m_checkBySize); }

void CDLGFilter::OnCloseupComboDateKind() { Tick(m_checkByDate); }

void CDLGFilter::OnCloseupDateFrom(NMHDR*, LRESULT* result) {
    Tick(m_checkByDate);
    *result = 0;
}

void CDLGFilter::OnCloseupDateTo(NMHDR*, LRESULT* result) {
    Tick(m_checkByDate);
    *result = 0;
}

BOOL CDLGFilter::PreTranslateMessage(MSG* msg) {
    if (IsDroppedMoveKey(msg)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}
