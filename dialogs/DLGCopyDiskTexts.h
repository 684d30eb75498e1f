// The guide texts of the Disk Copy wizard's pages.
#pragma once

inline constexpr const char* kSourceGuide =
    "On this page,you can choose a disk you like to copy.  All partition from this disk will be copied to the "
    "destination you will choose on the next page.";
inline constexpr const char* kTargetGuide =
    "Select a target disk.  All data form the source disk will be copied there.  During copy operation, target disk "
    "content will be deleted.";
inline constexpr const char* kConsentGuide =
    "The destination drive you chose might contains some partitions that might have useful data. The operation is "
    "possible only if the destination hard disk is empty.In order to proceed with the operation,you should either "
    "allow Velmaris Data Recovery to delete all partitions on the destination hard disk or click Back button and "
    "choose another destination hard disk.";
// The consent page of a target that holds no partition: nothing to delete,
// so no consent is asked.
inline constexpr const char* kBlankTargetGuide =
    "The destination disk you chose holds no partitions. Everything on it will be replaced by the copy of the source "
    "disk. Click Finish to copy the disk.";
