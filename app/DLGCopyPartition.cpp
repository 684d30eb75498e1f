#include "app/DLGCopyPartition.h"

#include "dialogs/CopyPartitionRows.h"
#include "res/CopyPartitionResource.h"

BEGIN_MESSAGE_MAP(CDLGCopyPartition, CDialog)
END_MESSAGE_MAP()

CDLGCopyPartition::CDLGCopyPartition(CWnd* parent)
    : CDialog(IDD_COPY_PARTITION, parent), m_Rows(std::make_unique<CopyPartitionRows>()) {}

CDLGCopyPartition::~CDLGCopyPartition() = default;

BOOL CDLGCopyPartition::PreTranslateMessage(MSG* msg) { return CDialog::PreTranslateMessage(msg); }
void CDLGCopyPartition::DoDataExchange(CDataExchange*) {}
BOOL CDLGCopyPartition::OnInitDialog() { return CDialog::OnInitDialog(); }
void CDLGCopyPartition::OnButtonBack() {}
void CDLGCopyPartition::OnButtonNext() {}
void CDLGCopyPartition::OnButtonCancel() {}
void CDLGCopyPartition::OnClickPartitionList(NMHDR*, LRESULT*) {}
LRESULT CDLGCopyPartition::OnListGetCellData(WPARAM, LPARAM) { return 0; }
LRESULT CDLGCopyPartition::OnListCellClick(WPARAM, LPARAM) { return 0; }
LRESULT CDLGCopyPartition::OnListNavigateTest(WPARAM, LPARAM) { return 0; }
void CDLGCopyPartition::OnPaint() {}
BOOL CDLGCopyPartition::OnEraseBkgnd(CDC*) { return TRUE; }
HBRUSH CDLGCopyPartition::OnCtlColor(CDC*, CWnd*, UINT) { return nullptr; }
void CDLGCopyPartition::OnTimer(UINT_PTR) {}
void CDLGCopyPartition::OnClose() {}
void CDLGCopyPartition::PlaceWindow() {}
void CDLGCopyPartition::CreateTexts() {}
void CDLGCopyPartition::FillPartitionList() {}
void CDLGCopyPartition::SelectRow(int) {}
void CDLGCopyPartition::SetMessage(const char*) {}
void CDLGCopyPartition::SetGuide(const char*) {}
void CDLGCopyPartition::ServeSourceClick(int) {}
void CDLGCopyPartition::ServeTargetClick(int) {}
void CDLGCopyPartition::RunFinish() {}
