/*
 * Matches known version numbers exactly and gives the rest of each platform its general code, so
 * codes do not rise with the version: NT 10.0 gives 5, below XP's 8.
 */
#include "controls/WinVersionCode.h"

int WinVersionCode(unsigned platformId, unsigned major, unsigned minor) {
    switch (platformId) {
        case 0: return 1;
        case 2:
            if (major == 4) return 6;
            if (major == 5 && minor == 0) return 7;
            if (major == 5 && minor == 1) return 8;
            return 5;
        case 1:
            if (major == 4 && minor == 10) return 3;
            if (major == 4 && minor == 90) return 4;
            return 2;
        default: return 0;
    }
}
