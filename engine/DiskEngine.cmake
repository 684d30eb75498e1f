# The disk engine: disk table, start-up scan, layout readers, volume names and
# the queries every window asks.
add_library(velmaris_diskengine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DiskIo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyPartitionGpt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyPartitionLabels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyPartitionMbr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyPartitionNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyPartitionQueries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyPartitionRecords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyPartitionRepair.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyPartitionScan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyPartitionSizeChecks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyPartitionTable.cpp)
target_include_directories(velmaris_diskengine PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velmaris_diskengine PUBLIC velmaris_engine_common velmaris_platform velmaris_fs_errorlog
  PRIVATE velmaris_part velmaris_fat_format velmaris_ntfs_format velmaris_ntfs velmaris_fatlib)
