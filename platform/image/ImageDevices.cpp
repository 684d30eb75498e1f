// Disk and volume handles of the image backend.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DeviceObject.h"
#include "platform/DiskImages.h"
#include "platform/image/ImageBackend.h"
#include "platform/image/ImageSet.h"
#include "platform/image/LayoutWriter.h"

namespace platform::image {
namespace {

constexpr std::uint32_t kHeads = 255;
constexpr std::uint32_t kSectorsPerTrack = 63;

// Open handles and their sharing, so that a conflicting open fails as
// CreateFileA does with kErrorSharingViolation.
class ShareTable {
public:
    struct Entry {
        std::string key;
        std::uint32_t access;
        std::uint32_t share;
    };
    using Token = std::list<Entry>::iterator;

    std::optional<Token> add(const std::string& key, std::uint32_t access, std::uint32_t share) {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_)
            if (e.key == key && conflicts(e, access, share)) return std::nullopt;
        return entries_.insert(entries_.end(), Entry{key, access, share});
    }
    void remove(Token token) {
        std::lock_guard lock(mutex_);
        entries_.erase(token);
    }

private:
    static bool conflicts(const Entry& e, std::uint32_t access, std::uint32_t share) {
        const auto excluded = [](std::uint32_t acc, std::uint32_t sh) {
            return ((acc & kGenericRead) && !(sh & kFileShareRead)) ||
                   ((acc & kGenericWrite) && !(sh & kFileShareWrite));
        };
        return excluded(access, e.share) || excluded(e.access, share);
    }
    std::mutex mutex_;
    std::list<Entry> entries_;
};

ShareTable& shareTable() {
    static ShareTable table;
    return table;
}

// What every image handle has: its disk, its access and its place in the
// share table.
class ImageObject : public DeviceObject {
public:
    ImageObject(std::shared_ptr<ImageDisk> disk, std::uint32_t access, ShareTable::Token token)
        : disk_(std::move(disk)), access_(access), token_(token) {}
    ~ImageObject() override { shareTable().remove(token_); }

    bool getGeometryEx(DiskGeometryEx& g) override {
        g = {};
        g.Geometry.BytesPerSector = disk_->bytesPerSector();
        g.Geometry.SectorsPerTrack = kSectorsPerTrack;
        g.Geometry.TracksPerCylinder = kHeads;
        g.Geometry.Cylinders = disk_->sectorCount() / (kHeads * kSectorsPerTrack);
        g.Geometry.MediaType = kFixedMedia;
        g.DiskSize = disk_->sizeBytes();
        const auto layout = readDiskLayout(*disk_);
        g.PartitionInfo.PartitionStyle = layout.PartitionStyle;
        g.PartitionInfo.Mbr.Signature = layout.Mbr.Signature;
        g.PartitionInfo.Gpt.DiskId = layout.Gpt.DiskId;
        return true;
    }
    bool getLayout(DriveLayoutInformation& layout) override { return done(copyLayout(readDiskLayout(*disk_), layout)); }
    bool getLayoutEx(DriveLayoutInformationEx& layout) override {
        return done(copyLayout(readDiskLayout(*disk_), layout));
    }
    bool flush() override {
        if (!(access_ & kGenericWrite)) return fail(kErrorAccessDenied);
        return done(disk_->flush());
    }
    bool isWritable() override { return disk_->writeProtected() ? fail(kErrorWriteProtect) : true; }
    bool lockVolume() override { return true; }
    bool unlockVolume() override { return true; }
    bool dismountVolume() override { return true; }
    bool ejectMedia() override { return true; }

protected:
    static bool done(Win32Error error) { return error == kErrorSuccess || fail(error); }

    // A transfer of [offset, offset + size) inside a range of `limit` bytes
    // that starts at byte `base` of the disk.
    bool transfer(std::uint64_t base, std::uint64_t limit, std::uint64_t offset, std::span<std::uint8_t> in,
                  std::span<const std::uint8_t> out, std::uint32_t& done) {
        done = 0;
        const std::size_t size = in.empty() ? out.size() : in.size();
        const std::uint32_t bps = disk_->bytesPerSector();
        if (offset % bps != 0 || size % bps != 0 || size > 0xFFFFFFFFu) return fail(kErrorInvalidParameter);
        if (!out.empty() && !(access_ & kGenericWrite)) return fail(kErrorAccessDenied);
        if (size == 0) return true;
        if (offset > limit || size > limit - offset) return fail(kErrorSectorNotFound);
        const Win32Error error = in.empty() ? disk_->write(base + offset, out) : disk_->read(base + offset, in);
        if (error != kErrorSuccess) return fail(error);
        done = static_cast<std::uint32_t>(size);
        return true;
    }
    bool canWriteLayout() {
        if (!(access_ & kGenericWrite)) return fail(kErrorAccessDenied);
        if (disk_->writeProtected()) return fail(kErrorWriteProtect);
        return true;
    }
    bool finishLayoutWrite(Win32Error error) {
        if (error != kErrorSuccess) return fail(error);
        ImageSet::instance().layoutChanged(disk_->number());
        return true;
    }

    std::shared_ptr<ImageDisk> disk_;
    std::uint32_t access_;
    ShareTable::Token token_;
};

class ImageDiskObject final : public ImageObject {
public:
    using ImageObject::ImageObject;

    bool read(std::uint64_t offset, std::span<std::uint8_t> buffer, std::uint32_t& done) override {
        return transfer(0, disk_->sizeBytes(), offset, buffer, {}, done);
    }
    bool write(std::uint64_t offset, std::span<const std::uint8_t> buffer, std::uint32_t& done) override {
        return transfer(0, disk_->sizeBytes(), offset, {}, buffer, done);
    }
    bool setLayout(const DriveLayoutInformation& layout) override {
        if (layout.PartitionCount > layout.PartitionEntry.size()) return fail(kErrorInvalidParameter);
        DriveLayoutInformationEx ex(layout.PartitionCount);
        ex.PartitionStyle = kPartitionStyleMbr;
        ex.PartitionCount = layout.PartitionCount;
        ex.Mbr.Signature = layout.Signature;
        for (std::size_t i = 0; i < layout.PartitionCount; ++i)
            ex.PartitionEntry[i] = part::exEntry(layout.PartitionEntry[i]);
        return setLayoutEx(ex);
    }
    bool setLayoutEx(const DriveLayoutInformationEx& layout) override {
        if (!canWriteLayout()) return false;
        if (layout.PartitionCount > layout.PartitionEntry.size()) return fail(kErrorInvalidParameter);
        const std::vector<PartitionInformationEx> entries(layout.PartitionEntry.begin(),
                                                          layout.PartitionEntry.begin() + layout.PartitionCount);
        if (layout.PartitionStyle == kPartitionStyleMbr)
            return finishLayoutWrite(writeMbrLayout(*disk_, layout.Mbr.Signature, entries));
        if (layout.PartitionStyle == kPartitionStyleGpt)
            return finishLayoutWrite(writeGptLayout(*disk_, layout.Gpt, entries));
        return fail(kErrorInvalidParameter);
    }
    bool getPartitionInfo(PartitionInformation& p) override {
        PartitionInformationEx ex;
        if (!getPartitionInfoEx(ex)) return false;
        if (ex.PartitionStyle == kPartitionStyleGpt) return fail(kErrorInvalidFunction);
        p = basicEntry(ex);
        return true;
    }
    bool getPartitionInfoEx(PartitionInformationEx& p) override {
        p = {};
        const auto style = readDiskLayout(*disk_).PartitionStyle;
        p.PartitionStyle = style == kPartitionStyleGpt ? kPartitionStyleGpt : kPartitionStyleMbr;
        p.PartitionLength = disk_->sizeBytes();
        return true;
    }
    bool getLengthInfo(std::uint64_t& length) override {
        length = disk_->sizeBytes();
        return true;
    }
    bool createDisk(const CreateDiskInformation& create) override {
        return canWriteLayout() && finishLayoutWrite(image::createDisk(*disk_, create));
    }
    bool deleteLayout() override { return canWriteLayout() && finishLayoutWrite(image::deleteLayout(*disk_)); }
    bool updateProperties() override {
        ImageSet::instance().layoutChanged(disk_->number());
        return true;
    }
    bool getDeviceNumber(StorageDeviceNumber& number) override {
        number = {kFileDeviceDisk, static_cast<std::uint32_t>(disk_->number()), 0};
        return true;
    }
};

// A volume serves exactly its partition's byte range. A dynamic volume is no
// partition of one disk: it does not report a device number, and it reports
// its extent only through the older partition query of an MBR disk and the
// length query.
class ImageVolumeObject final : public ImageObject {
public:
    ImageVolumeObject(PartitionRef partition, std::uint32_t access, ShareTable::Token token)
        : ImageObject(partition.disk, access, token), info_(partition.info), dynamic_(partition.dynamic) {}

    bool read(std::uint64_t offset, std::span<std::uint8_t> buffer, std::uint32_t& done) override {
        return transfer(info_.StartingOffset, info_.PartitionLength, offset, buffer, {}, done);
    }
    bool write(std::uint64_t offset, std::span<const std::uint8_t> buffer, std::uint32_t& done) override {
        return transfer(info_.StartingOffset, info_.PartitionLength, offset, {}, buffer, done);
    }
    bool getPartitionInfo(PartitionInformation& p) override {
        if (info_.PartitionStyle == kPartitionStyleGpt) return fail(kErrorInvalidFunction);
        p = basicEntry(info_);
        return true;
    }
    bool getPartitionInfoEx(PartitionInformationEx& p) override {
        if (dynamic_) return fail(kErrorInvalidFunction);
        p = info_;
        return true;
    }
    bool getLengthInfo(std::uint64_t& length) override {
        length = info_.PartitionLength;
        return true;
    }
    bool getDeviceNumber(StorageDeviceNumber& number) override {
        if (dynamic_) return fail(kErrorInvalidFunction);
        number = {kFileDeviceDisk, static_cast<std::uint32_t>(disk_->number()), info_.PartitionNumber};
        return true;
    }

private:
    PartitionInformationEx info_;
    bool dynamic_;
};

std::string upperText(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::optional<int> physicalDriveNumber(const std::string& rest) {
    constexpr std::string_view kPrefix = "PHYSICALDRIVE";
    if (rest.size() <= kPrefix.size() || rest.size() > kPrefix.size() + 2 ||
        rest.compare(0, kPrefix.size(), kPrefix) != 0)
        return std::nullopt;
    int number = 0;
    for (char c : rest.substr(kPrefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number < kMaxDisks ? std::optional<int>(number) : std::nullopt;
}

template <typename Object, typename Target>
DeviceHandle openObject(const std::string& key, Target target, std::uint32_t access, std::uint32_t share) {
    const auto token = shareTable().add(key, access, share);
    if (!token) {
        SetLastError(kErrorSharingViolation);
        return {};
    }
    SetLastError(kErrorSuccess);
    return DeviceHandle(std::make_unique<Object>(std::move(target), access, *token));
}

// The disks that tests say another program holds against writers.
struct HeldDisks {
    std::mutex mutex;
    std::vector<int> numbers;
};

HeldDisks& heldDisks() {
    static HeldDisks held;
    return held;
}

// The volumes, by their share-table key, that tests say refuse every open.
struct RefusedVolumes {
    std::mutex mutex;
    std::string key;
};

RefusedVolumes& refusedVolumes() {
    static RefusedVolumes refused;
    return refused;
}

std::string volumeKey(const PartitionRef& partition) {
    return "volume" + std::to_string(partition.disk->number()) + ":" + std::to_string(partition.info.StartingOffset);
}

bool refusesOpens(const std::string& key) {
    RefusedVolumes& refused = refusedVolumes();
    std::lock_guard lock(refused.mutex);
    return !refused.key.empty() && refused.key == key;
}

bool heldAgainstWriters(int number, std::uint32_t access) {
    if ((access & kGenericWrite) == 0) return false;
    HeldDisks& held = heldDisks();
    std::lock_guard lock(held.mutex);
    return std::find(held.numbers.begin(), held.numbers.end(), number) != held.numbers.end();
}

}  // namespace

void ensureLoaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* list = std::getenv(kDiskImagesVariable);
        if (RunningUnderWine() && (!list || !*list))
            std::fprintf(stderr,
                         "Running under Wine: physical disks are never opened here. "
                         "List disk images in %s to give the program disks.\n",
                         kDiskImagesVariable);
        const auto specs = parseDiskImageList(list ? list : "");
        ImageSet::instance().load(specs.value_or(std::vector<DiskImageSpec>{}));
    });
}

DeviceHandle openDevice(std::string_view name, std::uint32_t access, std::uint32_t share) {
    ensureLoaded();
    const std::string text = upperText(name);
    if (text.size() < 4 || (text.compare(0, 4, "\\\\.\\") != 0 && text.compare(0, 4, "\\\\?\\") != 0)) {
        SetLastError(kErrorFileNotFound);
        return {};
    }
    const std::string rest = text.substr(4);
    auto& set = ImageSet::instance();
    if (const auto number = physicalDriveNumber(rest)) {
        auto disk = set.disk(*number);
        if (!disk) {
            SetLastError(kErrorFileNotFound);
            return {};
        }
        if (heldAgainstWriters(*number, access)) {
            SetLastError(kErrorSharingViolation);
            return {};
        }
        return openObject<ImageDiskObject>("disk" + std::to_string(*number), disk, access, share);
    }
    std::optional<PartitionRef> partition;
    Win32Error error = kErrorFileNotFound;
    if (rest.size() == 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0])))
        partition = set.resolveLetter(rest[0], error);
    else if (rest.rfind("VOLUME{", 0) == 0) partition = set.resolveVolumeName("\\\\?\\" + std::string(name.substr(4)));
    if (!partition) {
        SetLastError(error);
        return {};
    }
    const std::string key = volumeKey(*partition);
    if (refusesOpens(key)) {
        SetLastError(kErrorAccessDenied);
        return {};
    }
    return openObject<ImageVolumeObject>(key, *partition, access, share);
}

}  // namespace platform::image

namespace platform {

void RefuseVolumeOpensForTest(char letter) {
    std::string key;
    if (letter) {
        image::ensureLoaded();
        Win32Error error = kErrorSuccess;
        if (const auto partition = image::ImageSet::instance().resolveLetter(letter, error))
            key = image::volumeKey(*partition);
    }
    auto& refused = image::refusedVolumes();
    std::lock_guard lock(refused.mutex);
    refused.key = std::move(key);
}

void HoldDisksAgainstWritersForTest(std::vector<int> disks) {
    auto& held = image::heldDisks();
    std::lock_guard lock(held.mutex);
    held.numbers = std::move(disks);
}

}  // namespace platform
