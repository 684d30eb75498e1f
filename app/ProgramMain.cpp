// The program's entry point.
#include "app/Korvane.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return RunVelmarisRecovery(); }
