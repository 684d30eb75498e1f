/*
 * Writes a synthetic NTFS volume front to back: optional zeros, a boot area of four clusters, then
 * the file records in number order. One record buffer is reused throughout; MakeRecord clears it,
 * and each attribute builder writes at a given offset and returns where the next attribute starts.
 * Everything about a record follows from its number, so the same arguments give the same image.
 * The folder and deleted-file totals are gathered while the records are made.
 */
#include "MftImageGenerator.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "format/ByteReader.h"
#include "format/ntfs/NtfsRecord.h"

namespace {

constexpr std::uint32_t kRecordBytes = 1024;
constexpr std::uint32_t kClusterBytes = 4096;
// Used for the boot area's length, the boot sector's MFT address and the run in record 0, which
// must all agree. The run stores it in one signed byte, so it must stay below 128.
constexpr std::uint64_t kMftCluster = 4;
constexpr std::uint64_t kFolderEvery = 64;
constexpr std::uint64_t kDeletedEvery = 3;
constexpr std::uint64_t kFileTime = 132000000000000000ull;  // 2019

using Buffer = std::vector<std::uint8_t>;

void Put(Buffer& b, std::size_t offset, std::size_t width, std::uint64_t value) {
    platform::putLeN(b, offset, width, value);
}

std::size_t ResidentHeader(Buffer& b, std::size_t at, std::uint32_t type, std::uint32_t valueLength,
                           std::uint16_t instance) {
    // The 24-byte header plus the value, rounded up to a multiple of 8. A 98-byte value gives 122,
    // stored as 128; the padding is already zero because the record was cleared.
    const std::uint32_t length = (24 + valueLength + 7) & ~7u;
    Put(b, at, 4, type);
    Put(b, at + 4, 4, length);
    Put(b, at + 14, 2, instance);
    Put(b, at + 16, 4, valueLength);
    Put(b, at + 20, 2, 24);
    return at + length;
}

std::size_t StandardInformation(Buffer& b, std::size_t at) {
    const std::size_t end = ResidentHeader(b, at, 0x10, 72, 0);
    // File times count 100 ns units, so the four stamps lie one second apart.
    for (int i = 0; i < 4; ++i) Put(b, at + 24 + 8 * i, 8, kFileTime + i * 10000000ull);
    return end;
}

std::size_t FileName(Buffer& b, std::size_t at, std::uint64_t parent, const std::string& name, bool folder) {
    const std::size_t end = ResidentHeader(b, at, 0x30, static_cast<std::uint32_t>(66 + 2 * name.size()), 1);
    const std::size_t v = at + 24;
    // A file reference holds the record number in its low 48 bits and the sequence number above
    // them. The 1 matches the sequence number MakeRecord gives every record.
    Put(b, v, 8, parent | (std::uint64_t{1} << 48));
    for (int i = 0; i < 4; ++i) Put(b, v + 8 + 8 * i, 8, kFileTime);
    Put(b, v + 56, 4, folder ? 0x10000000u : 0x20u);
    Put(b, v + 64, 1, name.size());
    Put(b, v + 65, 1, 1);  // Win32 name
    // Widens each byte to one UTF-16 unit, which is right for the ASCII names made here.
    for (std::size_t i = 0; i < name.size(); ++i) Put(b, v + 66 + 2 * i, 2, static_cast<unsigned char>(name[i]));
    return end;
}

std::size_t ResidentData(Buffer& b, std::size_t at, std::uint32_t length) {
    return ResidentHeader(b, at, 0x80, length, 2);
}

std::size_t MftData(Buffer& b, std::size_t at, std::uint64_t records) {
    // Four records fill a cluster, so 1,000,000 records take 250,000 clusters. The count should be
    // a multiple of 4, as the division rounds down.
    const std::uint64_t clusters = records * kRecordBytes / kClusterBytes;
    Put(b, at, 4, 0x80);
    Put(b, at + 4, 4, 80);
    Put(b, at + 8, 1, 1);
    Put(b, at + 24, 8, clusters - 1);
    Put(b, at + 32, 2, 64);
    Put(b, at + 40, 8, clusters * kClusterBytes);
    Put(b, at + 48, 8, records * kRecordBytes);
    Put(b, at + 56, 8, records * kRecordBytes);
    // The run list is this header, the length and the start cluster; the zero byte after them,
    // left from clearing the record, ends it.
    Put(b, at + 64, 1, 0x14);  // four length bytes, one offset byte
    Put(b, at + 65, 4, clusters);
    Put(b, at + 69, 1, kMftCluster);
    return at + 80;
}

// One record: header, attributes, end marker, update-sequence protection.
void MakeRecord(Buffer& b, std::uint64_t number, std::uint64_t records, std::uint64_t& folders,
                std::uint64_t& deleted) {
    std::fill(b.begin(), b.end(), 0);
    std::memcpy(b.data(), "FILE", 4);
    // The update sequence array starts at byte 48 and has three words: the sequence number and one
    // for each 512-byte sector. It ends at 54, so the attributes begin at the next multiple of 8,
    // 56.
    Put(b, 4, 2, 48);
    Put(b, 6, 2, 3);
    Put(b, 16, 2, 1);
    Put(b, 18, 2, 1);
    Put(b, 20, 2, 56);
    Put(b, 28, 4, kRecordBytes);
    Put(b, 44, 4, number);
    // Record 5 is the root folder. Above 26, multiples of 64 are folders and other multiples of 3
    // are deleted files: 192 divides by both and stays a folder, while 27 is deleted.
    const bool folder = number == 5 || (number > 26 && number % kFolderEvery == 0);
    const bool gone = !folder && number > 26 && number % kDeletedEvery == 0;
    folders += folder && number > 26;
    deleted += gone;
    Put(b, 22, 2, (gone ? 0 : 1) | (folder ? 2 : 0));
    // Files belong to the nearest folder record below them: 200 / 64 * 64 gives 192. Records under
    // 64 go to the root. A folder computes its own number here, which the FileName call replaces
    // with 5.
    const std::uint64_t parent = number <= 26 || number < kFolderEvery ? 5 : number / kFolderEvery * kFolderEvery;
    std::size_t at = StandardInformation(b, 56);
    const std::string name =
        folder ? "folder_" + std::to_string(number) : "document_" + std::to_string(number) + ".docx";
    at = FileName(b, at, parent == number ? 5 : parent, name, folder);
    at = number == 0 ? MftData(b, at, records) : folder ? at : ResidentData(b, at, 16);
    Put(b, at, 4, 0xFFFFFFFFu);
    Put(b, 24, 4, at + 8);
    // Protection works on the finished sectors, so it must follow every other write to the record.
    ntfs::protectBlock(b);
}

Buffer BootSector(std::uint64_t records) {
    Buffer boot(kClusterBytes * kMftCluster, 0);
    const std::uint8_t jump[] = {0xEB, 0x52, 0x90};
    std::memcpy(boot.data(), jump, 3);
    std::memcpy(boot.data() + 3, "NTFS    ", 8);
    Put(boot, 11, 2, 512);
    boot[13] = kClusterBytes / 512;
    boot[21] = 0xF8;
    // One sector less than the space, as NTFS leaves the volume's last sector out of this count.
    // With 1,000,000 records: 2,000,032 - 1.
    Put(boot, 40, 8, (kMftCluster * kClusterBytes + records * kRecordBytes) / 512 - 1);
    Put(boot, 48, 8, kMftCluster);
    Put(boot, 56, 8, kMftCluster);
    // A negative value is a power of two in bytes: 0xF6 is -10, so a record has 2^10 = 1024 bytes.
    // The positive 1 below means one cluster per index block.
    boot[64] = 0xF6;
    boot[68] = 0x01;
    Put(boot, 510, 2, 0xAA55);
    return boot;
}

}  // namespace

GeneratedMft WriteMftImage(const std::string& path, std::uint64_t records, std::uint64_t leadingBytes) {
    GeneratedMft made;
    made.records = records;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const Buffer zeros(kClusterBytes, 0);
    // Subtracting the smaller of the rest and the buffer size brings the unsigned counter to
    // exactly zero. Cluster numbers count from the volume's start, so this prefix changes nothing
    // in the boot sector.
    for (std::uint64_t left = leadingBytes; left > 0; left -= std::min<std::uint64_t>(left, zeros.size()))
        out.write(reinterpret_cast<const char*>(zeros.data()),
                  static_cast<std::streamsize>(std::min<std::uint64_t>(left, zeros.size())));
    const Buffer boot = BootSector(records);
    out.write(reinterpret_cast<const char*>(boot.data()), static_cast<std::streamsize>(boot.size()));
    Buffer record(kRecordBytes);
    for (std::uint64_t r = 0; r < records; ++r) {
        MakeRecord(record, r, records, made.folders, made.deletedFiles);
        out.write(reinterpret_cast<const char*>(record.data()), kRecordBytes);
    }
    return made;
}
