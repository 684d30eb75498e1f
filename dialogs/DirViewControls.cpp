/*
 * Carries out the tree calls that need a text buffer; item ids and tree handles are converted both
 * ways.
 */
#include "dialogs/DirViewControls.h"

#include <string>

explorer::Item CTreeCtrlFolderView::InsertItem(std::string_view text, explorer::Images images, explorer::Item parent,
                                               explorer::NodeId node) {
    // A string_view need not end in a null character, which the control requires, so a terminated
    // copy is made.
    const std::string owned(text);
    return Id(m_tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, owned.c_str(), images.normal,
                                images.selected, 0, 0, static_cast<LPARAM>(node),
                                parent == 0 ? TVI_ROOT : Handle(parent), TVI_LAST));
}

// Read whole: a folder's name may be longer than the framework's text buffer.
std::string CTreeCtrlFolderView::GetItemText(explorer::Item item) const {
    std::string text(1024, '\0');
    TVITEMA data{};
    data.mask = TVIF_TEXT;
    data.hItem = Handle(item);
    data.pszText = text.data();
    data.cchTextMax = static_cast<int>(text.size());
    if (!m_tree.SendMessage(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&data))) return {};
    // Cuts the 1024-byte buffer at the terminator; at most 1023 characters of a name come back.
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}
