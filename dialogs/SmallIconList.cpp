#include "dialogs/SmallIconList.h"

void MakeSmallIconList(CImageList& list, std::initializer_list<int> ids) {
    constexpr int kSmallIcon = 16;
    list.Create(kSmallIcon, kSmallIcon, ILC_COLOR8 | ILC_MASK, 4, 0);
    for (int id : ids) {
        const auto icon = static_cast<HICON>(
            ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), IMAGE_ICON, kSmallIcon, kSmallIcon, 0));
        list.Add(icon);
        if (icon) ::DestroyIcon(icon);
    }
}
