#include "app/OperationProgress.h"

#include "app/DLGMultyProcess.h"

INT_PTR RunOperationProgress(CWnd* owner, const char* volume) {
    CDLGMultyProcess progress(owner);
    if (volume) progress.SetDeviceVolume(volume);
    return progress.DoModal();
}
