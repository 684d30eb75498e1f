// The main window's device-arrival handler: after a partition operation has
// written a table, the system announces the new volume, and the window moves
// it to the drive letter the operation wants (the pending-volume table of the
// partition operations); the operation waits for the answer.
#include <windows.h>
#include <dbt.h>

#include "app/KorvaneDlg.h"
#include "engine/disk/PendingVolumes.h"
#include "platform/System.h"
#include "platform/Volumes.h"

namespace {

// The system mounts the new volume and gives it a letter shortly after it
// announces the device.
constexpr std::uint32_t kArrivalSettleMs = 1000;

// With the disk images the system sends no WM_DEVICECHANGE: the image
// backend announces new volumes to a listener, which posts this message to
// the window's own thread (the system's notice carries a record that a posted
// message cannot).
UINT ImageArrivalMessage() {
    static const UINT message = ::RegisterWindowMessageA("Velmaris image volume arrival");
    return message;
}

}  // namespace

void CKorvaneDlg::WatchVolumeArrivals() {
    const HWND window = m_hWnd;
    const UINT message = ImageArrivalMessage();
    platform::SetVolumeChangeListener([window, message](std::uint32_t event, std::uint32_t) {
        if (event == platform::kDbtDeviceArrival) ::PostMessageA(window, message, 0, 0);
    });
}

LRESULT CKorvaneDlg::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    // Every kind of arrival is looked at: the notice does not say which volume
    // is the new one.
    const UINT imageArrival = ImageArrivalMessage();
    const bool systemArrival = msg == WM_DEVICECHANGE && wp == DBT_DEVICEARRIVAL;
    const bool arrival = systemArrival || (imageArrival != 0 && msg == imageArrival);
    if (arrival) {
        // The image backend announces a volume once it has its letter: only
        // the system's notice comes before the volume is mounted.
        if (systemArrival) platform::Sleep(kArrivalSettleMs);
        MatchArrivedVolumes();
    }
    return CDialog::DefWindowProc(msg, wp, lp);
}
