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

# The deep-scan worker and the carved-file tree it fills, and the engine's
# start of a deep scan.
add_library(velmaris_deepscan_worker STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CarvedFileTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeepScanDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeepScanWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileRecoveryDeepScan.cpp)
target_link_libraries(velmaris_deepscan_worker PUBLIC velmaris_deepscan velmaris_recovery)
