# The file recovery engine: scan target, NTFS Fast Scan and Full Scan, result
# trees and the background release of old results. No window code.
add_library(velmaris_recovery STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ProgressState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkerStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchFilter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NodeStack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ItemPath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileRecoveryTarget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultRelease.cpp
  # The result tree control's services, check states and tree filling
  ${CMAKE_CURRENT_LIST_DIR}/ResultTreeControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultTreeChecks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultTreeFill.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultTreeClicks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ByteSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NtfsBoot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileRecoveryMftBoot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileRecoveryMftRuns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MftRecordParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NtfsEntryTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileRecoveryMftScan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NtfsTreeBuilder.cpp
  # FAT Fast Scan and Full Scan
  ${CMAKE_CURRENT_LIST_DIR}/FatVolumeReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FatFolderReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileRecoveryFatBoot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileRecoveryFatChains.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileRecoveryFatFastScan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileRecoveryFatFullScan.cpp
  # Save Files and the preview's copy
  ${CMAKE_CURRENT_LIST_DIR}/RecoveredFileData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecoveredFileCopy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SaveNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SaveOutputTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SaveFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileRecoverySave.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileRecoveryPreview.cpp)
target_include_directories(velmaris_recovery PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velmaris_recovery PUBLIC velmaris_engine_common velmaris_ntfs_format velmaris_fat_format velmaris_platform)
