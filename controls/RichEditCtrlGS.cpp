#include "controls/RichEditCtrlGS.h"

#include <span>

#include "controls/RichEditStream.h"

namespace {

DWORD CALLBACK StreamInBytes(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* moved) {
    *moved = TakeStreamChunk(*reinterpret_cast<RichEditStreamCookie*>(cookie), buffer, wanted);
    return 0;
}

}  // namespace

BEGIN_MESSAGE_MAP(CRichEditCtrlGS, CRichEditCtrl)
END_MESSAGE_MAP()

CRichEditCtrlGS::~CRichEditCtrlGS() = default;

void CRichEditCtrlGS::SetText(const CString& text) {
    const char* chars = text;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(chars);
    SetText(std::vector<std::uint8_t>(bytes, bytes + text.GetLength()));
}

void CRichEditCtrlGS::SetText(const std::vector<std::uint8_t>& bytes) {
    RichEditStreamCookie cookie{std::span<const std::uint8_t>(bytes)};
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&cookie);
    stream.pfnCallback = StreamInBytes;
    StreamIn(StartsAsRichText(cookie.source) ? SF_RTF : SF_TEXT, stream);
}

void CRichEditCtrlGS::LoadRTFResource(UINT id) {
    const HINSTANCE module = AfxGetResourceHandle();
    const HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(id), "RTF");
    if (!found) return;
    const HGLOBAL loaded = ::LoadResource(module, found);
    const DWORD size = ::SizeofResource(module, found);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data || size == 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    SetText(std::vector<std::uint8_t>(bytes, bytes + size));
}

int CRichEditCtrlGS::IsSelectionProtected() const {
    CHARFORMATA format{};
    format.dwMask = CFM_PROTECTED;
    const DWORD uniform = GetSelectionCharFormat(format);
    if (!(uniform & CFM_PROTECTED)) return -1;
    return (format.dwEffects & CFE_PROTECTED) ? 1 : 0;
}

void CRichEditCtrlGS::ToggleSelectionProtected() {
    CHARFORMATA format{};
    format.dwMask = CFM_PROTECTED;
    const DWORD uniform = GetSelectionCharFormat(format);
    if (uniform & CFM_PROTECTED) {
        format.dwEffects ^= CFE_PROTECTED;
    } else {
        format.dwEffects |= CFE_PROTECTED;
    }
    format.dwMask = CFM_PROTECTED;
    SetSelectionCharFormat(format);
}
