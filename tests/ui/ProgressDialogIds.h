// The "Operation Progress" dialog's controls and log rows, as a reader of the
// dialog finds them.
#pragma once

namespace ui::progress {

inline constexpr int kLog = 1117;
inline constexpr int kTotalBar = 1012;
inline constexpr int kCurrentBar = 1155;
inline constexpr int kTotalPercent = 1119;
inline constexpr int kCurrentPercent = 1157;
inline constexpr int kCurrentLabel = 1156;
inline constexpr int kTotalLabel = 1118;
inline constexpr int kPicture = 1120;
inline constexpr int kTitleRow = 1;
inline constexpr int kDeviceRow = 2;
inline constexpr int kFinishedRow = 5;
inline constexpr int kElapsedRow = 6;
inline constexpr int kRemainingRow = 7;
inline constexpr int kDetailRow = 10;

}  // namespace ui::progress
