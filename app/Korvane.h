// The application object: start-up and the exit step.
#pragma once

#include "afx/Afx.h"

class CKorvaneApp : public CWinApp {
public:
    CKorvaneApp() : CWinApp("VelmarisRecovery") {}
    BOOL InitInstance() override;
    int ExitInstance() override;

private:
    ULONG_PTR m_gdiplusToken = 0;
};

extern CKorvaneApp g_App;
