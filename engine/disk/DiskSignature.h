// New identities for a disk whose table was made or copied anew.
#pragma once

#include <cstdint>

namespace diskengine {

// A new MBR disk signature: a new GUID's first word less a number from a
// generator seeded with the time; never 0, which marks a disk without one.
std::uint32_t NewMbrSignature();

}  // namespace diskengine
