// A rich-edit control filled from a text, a byte array or an "RTF" resource
// (rich text when it begins with "{\rtf", plain text otherwise), and the
// protection of its selection.
#pragma once

#include <cstdint>
#include <vector>

#include "afx/Afx.h"

class CRichEditCtrlGS : public CRichEditCtrl {
public:
    CRichEditCtrlGS() = default;
    ~CRichEditCtrlGS() override;

    // Replaces the contents.
    void SetText(const CString& text);
    void SetText(const std::vector<std::uint8_t>& bytes);
    // The program's own resource of type "RTF" with this id; a missing or
    // empty one leaves the contents as they are.
    void LoadRTFResource(UINT id);

    // 1 protected, 0 not, -1 when the selection is partly protected.
    int IsSelectionProtected() const;
    // Flips the protection of a selection that is all one way; protects one
    // that is mixed.
    void ToggleSelectionProtected();

protected:
    DECLARE_MESSAGE_MAP()
};
