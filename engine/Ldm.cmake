# The disk engine's dynamic-disk reader, overview table, disk locking and rescan.
target_sources(velmaris_diskengine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MyPartitionDriveLetters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyPartitionDynamic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyPartitionLdm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyPartitionLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyPartitionOverview.cpp)
