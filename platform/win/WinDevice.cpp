// Real disks and volumes through CreateFileA and DeviceIoControl.
#include "platform/win/WinDevice.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "platform/DeviceObject.h"

namespace platform::win {
namespace {

// The record sizes the portable layer counts buffers with must be Windows' own,
// or a caller's buffer would hold a different number of entries here.
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry) == kDriveLayoutHeaderBytes);
// getLayout and setLayout size their byte buffers as header plus entries times this size. With the
// Windows values of 8 and 32 bytes, room for four entries is 8 + 4 * 32 = 136 bytes.
static_assert(sizeof(PARTITION_INFORMATION) == kPartitionInformationBytes);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) == kDriveLayoutExHeaderBytes);
static_assert(sizeof(PARTITION_INFORMATION_EX) == kPartitionInformationExBytes);
// fromWin and toWin copy GPT names with kGptNameChars as the bound on both arrays, so a mismatch
// would run past one of them or drop characters. The field holds 36 UTF-16 units and a full name
// has no terminator.
static_assert(std::size(PARTITION_INFORMATION_GPT{}.Name) == kGptNameChars);

Guid fromWin(const GUID& g) {
    Guid out;
    out.Data1 = g.Data1;
    out.Data2 = g.Data2;
    out.Data3 = g.Data3;
    std::copy(std::begin(g.Data4), std::end(g.Data4), out.Data4.begin());
    return out;
}

GUID toWin(const Guid& g) {
    GUID out{};
    out.Data1 = g.Data1;
    out.Data2 = g.Data2;
    out.Data3 = g.Data3;
    std::copy(g.Data4.begin(), g.Data4.end(), std::begin(out.Data4));
    return out;
}

// Windows keeps Mbr and Gpt in one union, so the style must be looked at before either half is
// read; the wrong half would show the other's bytes as values. Every style except GPT, raw
// included, takes the MBR branch.
PartitionInformationEx fromWin(const PARTITION_INFORMATION_EX& p) {
    PartitionInformationEx out;
    out.PartitionStyle = static_cast<std::uint32_t>(p.PartitionStyle);
    out.StartingOffset = static_cast<std::uint64_t>(p.StartingOffset.QuadPart);
    out.PartitionLength = static_cast<std::uint64_t>(p.PartitionLength.QuadPart);
    out.PartitionNumber = p.PartitionNumber;
    // BOOLEAN is a whole byte in which any non-zero value means true, hence the comparison here
    // and for the other flags.
    out.RewritePartition = p.RewritePartition != 0;
    if (p.PartitionStyle == PARTITION_STYLE_GPT) {
        out.Gpt.PartitionType = fromWin(p.Gpt.PartitionType);
        out.Gpt.PartitionId = fromWin(p.Gpt.PartitionId);
        out.Gpt.Attributes = p.Gpt.Attributes;
        // All units are copied, those after a terminator too, so a name that is read and written
        // back unchanged keeps its exact bytes.
        for (std::size_t i = 0; i < kGptNameChars; ++i) out.Gpt.Name[i] = static_cast<char16_t>(p.Gpt.Name[i]);
    } else {
        out.Mbr.PartitionType = p.Mbr.PartitionType;
        out.Mbr.BootIndicator = p.Mbr.BootIndicator != 0;
        out.Mbr.RecognizedPartition = p.Mbr.RecognizedPartition != 0;
        out.Mbr.HiddenSectors = p.Mbr.HiddenSectors;
    }
    return out;
}

// The reverse of the fromWin above; the two must be changed together, or an entry read from a disk
// comes back altered when its layout is written.
PARTITION_INFORMATION_EX toWin(const PartitionInformationEx& p) {
    // Zeroed first because the MBR half is shorter than the GPT half: the rest of the union would
    // otherwise carry stack contents into the request.
    PARTITION_INFORMATION_EX out{};
    out.PartitionStyle = static_cast<PARTITION_STYLE>(p.PartitionStyle);
    out.StartingOffset.QuadPart = static_cast<LONGLONG>(p.StartingOffset);
    out.PartitionLength.QuadPart = static_cast<LONGLONG>(p.PartitionLength);
    out.PartitionNumber = p.PartitionNumber;
    out.RewritePartition = p.RewritePartition;
    if (p.PartitionStyle == kPartitionStyleGpt) {
        out.Gpt.PartitionType = toWin(p.Gpt.PartitionType);
        out.Gpt.PartitionId = toWin(p.Gpt.PartitionId);
        out.Gpt.Attributes = p.Gpt.Attributes;
        for (std::size_t i = 0; i < kGptNameChars; ++i) out.Gpt.Name[i] = static_cast<WCHAR>(p.Gpt.Name[i]);
    } else {
        out.Mbr.PartitionType = p.Mbr.PartitionType;
        out.Mbr.BootIndicator = p.Mbr.BootIndicator;
        out.Mbr.RecognizedPartition = p.Mbr.RecognizedPartition;
        out.Mbr.HiddenSectors = p.Mbr.HiddenSectors;
    }
    return out;
}

// The older record without a partition style, used by getLayout and getPartitionInfo. Offsets and
// lengths are in bytes; Windows has them signed, the portable type unsigned.
PartitionInformation fromWin(const PARTITION_INFORMATION& p) {
    PartitionInformation out;
    out.StartingOffset = static_cast<std::uint64_t>(p.StartingOffset.QuadPart);
    out.PartitionLength = static_cast<std::uint64_t>(p.PartitionLength.QuadPart);
    out.HiddenSectors = p.HiddenSectors;
    out.PartitionNumber = p.PartitionNumber;
    out.PartitionType = p.PartitionType;
    out.BootIndicator = p.BootIndicator != 0;
    out.RecognizedPartition = p.RecognizedPartition != 0;
    out.RewritePartition = p.RewritePartition != 0;
    return out;
}

PARTITION_INFORMATION toWin(const PartitionInformation& p) {
    PARTITION_INFORMATION out{};
    out.StartingOffset.QuadPart = static_cast<LONGLONG>(p.StartingOffset);
    out.PartitionLength.QuadPart = static_cast<LONGLONG>(p.PartitionLength);
    out.HiddenSectors = p.HiddenSectors;
    out.PartitionNumber = p.PartitionNumber;
    out.PartitionType = p.PartitionType;
    out.BootIndicator = p.BootIndicator;
    out.RecognizedPartition = p.RecognizedPartition;
    out.RewritePartition = p.RewritePartition;
    return out;
}

// Owns one open handle and turns each portable call into one request on it. Results are bool;
// after a failed system call the reason is left in the thread's last error. The query methods
// write to the caller's structure only after the request has succeeded.
class WinDeviceObject final : public DeviceObject {
public:
    // Takes over the handle, which must be a valid one: openDevice filters out
    // INVALID_HANDLE_VALUE first, and the destructor closes without a test.
    explicit WinDeviceObject(HANDLE handle) : handle_(handle) {}
    ~WinDeviceObject() override { CloseHandle(handle_); }

    // Moves the handle's file pointer and then transfers from there. The two steps share that one
    // pointer, so calls on the same object must not overlap. On a disk or volume, offset and size
    // must be multiples of the sector size: with 512-byte sectors, 32256 (63 * 512) is accepted
    // and 32000 is not.
    bool read(std::uint64_t offset, std::span<std::uint8_t> buffer, std::uint32_t& done) override {
        DWORD moved = 0;
        const bool ok =
            seek(offset) && ::ReadFile(handle_, buffer.data(), static_cast<DWORD>(buffer.size()), &moved, nullptr);
        // Set on failure as well: it is 0 when the seek failed, as the transfer is then skipped.
        // Success may still come with fewer bytes than asked for, so callers have to compare done
        // with the buffer size.
        done = moved;
        return ok;
    }
    // Same two steps and same alignment rule as read.
    bool write(std::uint64_t offset, std::span<const std::uint8_t> buffer, std::uint32_t& done) override {
        DWORD moved = 0;
        const bool ok =
            seek(offset) && ::WriteFile(handle_, buffer.data(), static_cast<DWORD>(buffer.size()), &moved, nullptr);
        done = moved;
        return ok;
    }
    bool flush() override { return ::FlushFileBuffers(handle_) != 0; }
    bool getGeometryEx(DiskGeometryEx& g) override {
        // DISK_GEOMETRY_EX has a variable tail: partition and detection data follow the fixed
        // part, so sizeof the structure would be too small. The vector starts zeroed, so whatever
        // a driver leaves unfilled reads as zero.
        std::vector<BYTE> buffer(4096);
        if (!control(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, buffer.data(), buffer.size())) return false;
        const auto* ex = reinterpret_cast<const DISK_GEOMETRY_EX*>(buffer.data());
        g = {};
        g.Geometry = geometryFromWin(ex->Geometry);
        g.DiskSize = static_cast<std::uint64_t>(ex->DiskSize.QuadPart);
        // Points into the variable tail of the same buffer, so info must not outlive it.
        const auto* info = DiskGeometryGetPartition(ex);
        g.PartitionInfo.PartitionStyle = static_cast<std::uint32_t>(info->PartitionStyle);
        // A raw disk matches neither branch: its style is reported and the identifiers stay as the
        // reset above left them.
        if (info->PartitionStyle == PARTITION_STYLE_MBR) {
            g.PartitionInfo.Mbr.Signature = info->Mbr.Signature;
            g.PartitionInfo.Mbr.CheckSum = info->Mbr.CheckSum;
        } else if (info->PartitionStyle == PARTITION_STYLE_GPT) {
            g.PartitionInfo.Gpt.DiskId = fromWin(info->Gpt.DiskId);
        }
        return true;
    }
    // The caller sets the capacity by sizing PartitionEntry beforehand; the list is never resized
    // here. A disk with more entries than fit makes the request fail, and the caller has to try
    // again with a longer list.
    bool getLayout(DriveLayoutInformation& layout) override {
        std::vector<BYTE> buffer(kDriveLayoutHeaderBytes +
                                 layout.PartitionEntry.size() * sizeof(PARTITION_INFORMATION));
        if (!control(IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, buffer.data(), buffer.size())) return false;
        const auto* raw = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION*>(buffer.data());
        layout.PartitionCount = raw->PartitionCount;
        layout.Signature = raw->Signature;
        // Clears entries left from an earlier call. With a list of 8 and a count of 4, entries 4
        // to 7 end up as default values.
        std::fill(layout.PartitionEntry.begin(), layout.PartitionEntry.end(), PartitionInformation{});
        // Bounded by both numbers, since the count comes from the driver and the list length from
        // the caller.
        for (DWORD i = 0; i < raw->PartitionCount && i < layout.PartitionEntry.size(); ++i)
            layout.PartitionEntry[i] = fromWin(raw->PartitionEntry[i]);
        return true;
    }
    // Works like getLayout, with the caller's list as capacity, but with the larger records: 48
    // bytes of header and 144 for each entry, so 128 entries take 48 + 128 * 144 = 18480 bytes.
    bool getLayoutEx(DriveLayoutInformationEx& layout) override {
        std::vector<BYTE> buffer(kDriveLayoutExHeaderBytes +
                                 layout.PartitionEntry.size() * sizeof(PARTITION_INFORMATION_EX));
        if (!control(IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(), buffer.size())) return false;
        const auto* raw = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
        layout.PartitionStyle = raw->PartitionStyle;
        layout.PartitionCount = raw->PartitionCount;
        // Both halves are reset so that a structure reused for a disk of another style keeps no
        // identifiers of the previous one.
        layout.Mbr = {};
        layout.Gpt = {};
        if (raw->PartitionStyle == PARTITION_STYLE_MBR) {
            layout.Mbr.Signature = raw->Mbr.Signature;
        } else if (raw->PartitionStyle == PARTITION_STYLE_GPT) {
            layout.Gpt.DiskId = fromWin(raw->Gpt.DiskId);
            layout.Gpt.StartingUsableOffset = static_cast<std::uint64_t>(raw->Gpt.StartingUsableOffset.QuadPart);
            layout.Gpt.UsableLength = static_cast<std::uint64_t>(raw->Gpt.UsableLength.QuadPart);
            layout.Gpt.MaxPartitionCount = raw->Gpt.MaxPartitionCount;
        }
        std::fill(layout.PartitionEntry.begin(), layout.PartitionEntry.end(), PartitionInformationEx{});
        for (DWORD i = 0; i < raw->PartitionCount && i < layout.PartitionEntry.size(); ++i)
            layout.PartitionEntry[i] = fromWin(raw->PartitionEntry[i]);
        return true;
    }
    // PartitionCount, not the length of the list, decides how many entries are written; entries
    // beyond it are ignored.
    bool setLayout(const DriveLayoutInformation& layout) override {
        // Checked before anything is built, because the loop below indexes PartitionEntry up to
        // the count.
        if (layout.PartitionCount > layout.PartitionEntry.size()) return fail(kErrorInvalidParameter);
        // The Windows structure declares one entry, so the buffer has room for at least that one
        // even when the count is 0.
        std::vector<BYTE> buffer(kDriveLayoutHeaderBytes +
                                 std::max<std::size_t>(1, layout.PartitionCount) * sizeof(PARTITION_INFORMATION));
        auto* raw = reinterpret_cast<DRIVE_LAYOUT_INFORMATION*>(buffer.data());
        raw->PartitionCount = layout.PartitionCount;
        raw->Signature = layout.Signature;
        for (DWORD i = 0; i < layout.PartitionCount; ++i) raw->PartitionEntry[i] = toWin(layout.PartitionEntry[i]);
        return control(IOCTL_DISK_SET_DRIVE_LAYOUT, buffer.data(), buffer.size(), nullptr, 0);
    }
    // Replaces the disk's whole partition table with the given one, by the same count rule as
    // setLayout. The system may go on using its cached view of the disk until updateProperties is
    // called.
    bool setLayoutEx(const DriveLayoutInformationEx& layout) override {
        if (layout.PartitionCount > layout.PartitionEntry.size()) return fail(kErrorInvalidParameter);
        std::vector<BYTE> buffer(kDriveLayoutExHeaderBytes +
                                 std::max<std::size_t>(1, layout.PartitionCount) * sizeof(PARTITION_INFORMATION_EX));
        auto* raw = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
        raw->PartitionStyle = layout.PartitionStyle;
        raw->PartitionCount = layout.PartitionCount;
        // The header's Mbr and Gpt share storage, so just one half is filled; a style other than
        // GPT is written through the MBR half.
        if (layout.PartitionStyle == kPartitionStyleGpt) {
            raw->Gpt.DiskId = toWin(layout.Gpt.DiskId);
            raw->Gpt.StartingUsableOffset.QuadPart = static_cast<LONGLONG>(layout.Gpt.StartingUsableOffset);
            raw->Gpt.UsableLength.QuadPart = static_cast<LONGLONG>(layout.Gpt.UsableLength);
            raw->Gpt.MaxPartitionCount = layout.Gpt.MaxPartitionCount;
        } else {
            raw->Mbr.Signature = layout.Mbr.Signature;
        }
        for (DWORD i = 0; i < layout.PartitionCount; ++i) raw->PartitionEntry[i] = toWin(layout.PartitionEntry[i]);
        return control(IOCTL_DISK_SET_DRIVE_LAYOUT_EX, buffer.data(), buffer.size(), nullptr, 0);
    }
    bool getPartitionInfo(PartitionInformation& p) override {
        PARTITION_INFORMATION raw{};
        if (!control(IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &raw, sizeof raw)) return false;
        p = fromWin(raw);
        return true;
    }
    bool getPartitionInfoEx(PartitionInformationEx& p) override {
        PARTITION_INFORMATION_EX raw{};
        if (!control(IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &raw, sizeof raw)) return false;
        p = fromWin(raw);
        return true;
    }
    // Length in bytes of whatever the handle is open on: the whole disk for a physical drive, the
    // partition for a volume.
    bool getLengthInfo(std::uint64_t& length) override {
        GET_LENGTH_INFORMATION raw{};
        if (!control(IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &raw, sizeof raw)) return false;
        length = static_cast<std::uint64_t>(raw.Length.QuadPart);
        return true;
    }
    // Initializes the disk with an empty partition table of the chosen style, so existing
    // partitions are lost. Partitions are added afterwards with setLayoutEx.
    bool createDisk(const CreateDiskInformation& create) override {
        CREATE_DISK raw{};
        raw.PartitionStyle = static_cast<PARTITION_STYLE>(create.PartitionStyle);
        if (create.PartitionStyle == kPartitionStyleGpt) {
            raw.Gpt.DiskId = toWin(create.Gpt.DiskId);
            raw.Gpt.MaxPartitionCount = create.Gpt.MaxPartitionCount;
        } else {
            raw.Mbr.Signature = create.Mbr.Signature;
        }
        return control(IOCTL_DISK_CREATE_DISK, &raw, sizeof raw, nullptr, 0);
    }
    bool deleteLayout() override { return control(IOCTL_DISK_DELETE_DRIVE_LAYOUT, nullptr, 0, nullptr, 0); }
    bool updateProperties() override { return control(IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0); }
    // False covers a write-protected medium as well as a failed request; the last error tells them
    // apart.
    bool isWritable() override { return control(IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0); }
    bool getDeviceNumber(StorageDeviceNumber& number) override {
        STORAGE_DEVICE_NUMBER raw{};
        if (!control(IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &raw, sizeof raw)) return false;
        // Filled by position, so the order must match the fields of StorageDeviceNumber. A volume
        // and a physical drive with equal type and device number are the same disk.
        number = {raw.DeviceType, raw.DeviceNumber, raw.PartitionNumber};
        return true;
    }
    bool ejectMedia() override { return control(IOCTL_STORAGE_EJECT_MEDIA, nullptr, 0, nullptr, 0); }
    // The lock belongs to this handle: it is refused while others have files open on the volume,
    // and it ends with unlockVolume or when the object is destroyed. Dismount and write through
    // the same object while holding it.
    bool lockVolume() override { return control(FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0); }
    bool unlockVolume() override { return control(FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0); }
    bool dismountVolume() override { return control(FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0); }

private:
    static DiskGeometry geometryFromWin(const DISK_GEOMETRY& g) {
        // Positional as well: reordering DiskGeometry's fields would mix up the numbers without a
        // compiler error where the types agree.
        return {static_cast<std::uint64_t>(g.Cylinders.QuadPart), static_cast<std::uint32_t>(g.MediaType),
                g.TracksPerCylinder, g.SectorsPerTrack, g.BytesPerSector};
    }
    // Absolute position from the start of the device. An offset of 2^63 or more turns negative in
    // the cast, and the system then refuses it.
    bool seek(std::uint64_t offset) {
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(offset);
        return SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN);
    }
    // The one path for all control codes. An unused direction is passed as null with size 0.
    bool control(DWORD code, void* in, std::size_t inSize, void* out, std::size_t outSize) {
        // Must be supplied because no OVERLAPPED is given. The count is not handed on, so callers
        // rely on their zeroed buffers for parts that were not filled.
        DWORD returned = 0;
        return DeviceIoControl(handle_, code, in, static_cast<DWORD>(inSize), out, static_cast<DWORD>(outSize),
                               &returned, nullptr);
    }

    HANDLE handle_;
};

}  // namespace

// Returns an empty DeviceHandle when the device cannot be opened. Access and share mode go to
// Windows unchanged.
DeviceHandle openDevice(std::string_view name, std::uint32_t desiredAccess, std::uint32_t shareMode) {
    // A string_view need not end in a null character, which CreateFileA requires.
    const std::string path(name);
    // Devices can only be opened with OPEN_EXISTING. Flags of 0 give a synchronous handle, which
    // the null OVERLAPPED arguments in WinDeviceObject depend on.
    HANDLE handle = CreateFileA(path.c_str(), desiredAccess, shareMode, nullptr, OPEN_EXISTING, 0, nullptr);
    // Failure is the value -1, not null, so a plain null test would let it through.
    if (handle == INVALID_HANDLE_VALUE) return {};
    return DeviceHandle(std::make_unique<WinDeviceObject>(handle));
}

bool runningUnderWine() {
    // Takes no reference on the module, so there is nothing to free.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace platform::win
