# The deep-scan carver: the sector signature identifier and the size rule of
# every carvable type. Pure byte decoding over a byte source; no window code.
add_library(velmaris_deepscan STATIC
  DeepScanTypes.cpp
  DeepScanSource.cpp
  DeepScanSignature.cpp
  DeepScanHeaderRules.cpp
  DeepScanMediaRules.cpp
  DeepScanMp3Rule.cpp
  DeepScanArchiveRules.cpp
  DeepScanPictureRules.cpp
  DeepScanCompoundRules.cpp
  DeepScanSizeRules.cpp)
target_include_directories(velmaris_deepscan PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velmaris_deepscan PUBLIC velmaris_options velmaris_bytes)
