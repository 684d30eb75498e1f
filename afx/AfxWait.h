// A window thread that waits for a worker keeps serving what other threads
// send to its windows: a worker's message box is shown through such a sent
// message, and a wait that served nothing would hold the worker, and itself,
// for ever.
#pragma once

#include <windows.h>

// Polls `done` every `pollMs` until it answers true. Meanwhile only the
// messages sent to this thread's windows are served; input and posted
// messages wait for the thread's own loop.
template <typename Done>
void AfxWaitServingSentMessages(Done done, DWORD pollMs) {
    while (!done()) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, pollMs, QS_SENDMESSAGE);
        MSG msg{};
        // Peeking serves every message sent to the thread; it takes none.
        ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}
