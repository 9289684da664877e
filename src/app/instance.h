// Single instance: a newly started instance asks the running one to quit and
// waits for the loopback port to become free; the newest instance wins.
#pragma once

namespace fv {

// Signals a running instance to quit and waits (up to 8 s) for the port.
void takeOverExistingInstance();

// Windows: when a newer instance signals, WM_CLOSE is posted to hwnd (an HWND).
// Other platforms: the signal arrives as SIGTERM and this does nothing.
void watchQuitSignal(void* hwnd);

}  // namespace fv
