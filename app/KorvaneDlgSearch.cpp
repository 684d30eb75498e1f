// The Search and Filter commands over the file list.
#include <algorithm>
#include <string>

#include "app/AdvancedFilter.h"
#include "app/AppGlobals.h"
#include "app/FileListRefresh.h"
#include "app/KorvaneDlg.h"
#include "app/SearchRows.h"
#include "dialogs/DLGFilter.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/System.h"

namespace {

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    return text;
}

bool NoCriterion(const AdvancedFilterSettings& settings) {
    return settings.useFilter && !settings.byName && !settings.bySize && !settings.byDate;
}

}  // namespace

void CKorvaneDlg::OnButtonSearch() {
    const int rows = m_listFiles.GetItemCount();
    if (rows <= 0) return;
    CString text;
    m_editSearch.GetWindowText(text);
    const auto found = FindNameRow(rows, m_nCurrentRow, std::string(text), [&](int row) -> std::optional<std::string> {
        if (!m_listFiles.IsCellEnabled(row, 0)) return std::nullopt;
        return std::string(m_listFiles.GetItemText(row, 0));
    });
    if (!found) {
        // Search looks through the listed folder only: the message says so, so
        // that nobody takes a file of a sub-folder for lost.
        AskUser("No file name in this folder contains \"" + std::string(text) + "\".", "Search",
                MB_OK | MB_ICONINFORMATION);
        return;
    }
    m_listFiles.SetItemState(*found, LVIS_SELECTED, LVIS_SELECTED);
    // A match below the visible rows would otherwise stay unseen.
    m_listFiles.SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(*found), FALSE);
    m_nCurrentRow = NextSearchStart(rows, *found);
}

void CKorvaneDlg::OnButtonFilter() {
    CDLGFilter dialog(this);
    DisableSidePanel();
    if (dialog.DoModal() != IDOK) {
        EnableSidePanel();
        return;
    }
    RepaintWindows();
    AdvancedFilterSettings settings;
    dialog.GetFilterSettings(settings);
    const filelist::ListRoad road =
        filelist::ListRoadOf(g_strRecoveryMode, UpperCase(g_FileRecovery.GetFileSystemName()));
    if (filelist::IsFatRoad(road)) {
        m_listFiles.DeleteAllItems();
        BeginWaitCursor();
        ApplyFilterFat(settings);
    } else if (filelist::IsNtfsRoad(road)) {
        m_listFiles.DeleteAllItems();
        BeginWaitCursor();
        ApplyFilterNtfs(settings);
    }
    EnableSidePanel();
}

int CKorvaneDlg::ApplyFilterFat(const AdvancedFilterSettings& settings) {
    if (NoCriterion(settings)) return 1;
    const FatTreeNode* current = g_FileRecovery.GetFoundFatNode();
    if (!current) return 0;
    if (current->firstChild && m_listFiles.GetItemCount() > 0) m_listFiles.DeleteAllItems();
    std::uint64_t hidden = 0;
    for (const FatTreeNode* file : FilteredFatChildren(*current, settings, &hidden)) AddFilteredFatRows(*file);
    EndFilteredListing(hidden);
    return 2;
}

int CKorvaneDlg::ApplyFilterNtfs(const AdvancedFilterSettings& settings) {
    if (NoCriterion(settings)) return 1;
    const NtfsTreeNode* current = g_FileRecovery.GetFoundNtfsNode();
    if (!current) return 0;
    if (m_listFiles.GetItemCount() > 0) m_listFiles.DeleteAllItems();
    std::uint64_t hidden = 0;
    for (const NtfsTreeNode* file : FilteredNtfsChildren(*current, settings, &hidden)) AddFilteredNtfsRows(*file);
    EndFilteredListing(hidden);
    return 2;
}
