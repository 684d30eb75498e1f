/*
 * Mixes two sources into one 32-bit identity, drawing from both again until the result is usable.
 */
#include "engine/disk/DiskSignature.h"

#include <chrono>
#include <random>

#include "platform/Guid.h"

namespace diskengine {

std::uint32_t NewMbrSignature() {
    std::minstd_rand generator(static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()));
    // Starting at 0 forces the first draw; the unsigned subtraction may wrap.
    std::uint32_t signature = 0;
    while (signature == 0) signature = platform::NewGuid().Data1 - static_cast<std::uint32_t>(generator());
    return signature;
}

}  // namespace diskengine
