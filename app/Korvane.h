// The application object: start-up and the exit step.
#pragma once

#include <optional>

#include "afx/Afx.h"
#include "controls/GdiPlusPicture.h"

class CKorvaneApp : public CWinApp {
public:
    CKorvaneApp() : CWinApp("VelmarisRecovery") {}
    BOOL InitInstance() override;
    int ExitInstance() override;

private:
    std::optional<GdiPlusSession> m_gdiplus;
};

extern CKorvaneApp g_App;

// The program from its start to its end; its exit code. The program's entry
// point is only this call.
int RunVelmarisRecovery();
