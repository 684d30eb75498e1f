// The check-box states that every tri-state tree shares: the state-image
// index held in bits 12 to 15 of a tree item's state.
#pragma once

inline constexpr int kStateUnchecked = 1;
inline constexpr int kStateChecked = 3;
