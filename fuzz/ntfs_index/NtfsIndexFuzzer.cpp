// One folder index node as read from a disk: the first byte chooses an
// $INDEX_ROOT value (0) or an index block (anything else, padded to whole
// 512-byte strides as a block always is); the rest is the node's bytes. The
// keys found are converted as the explorer shows them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fs/ntfs/NtfsIndexWalk.h"
#include "platform/System.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::vector<std::uint8_t> node(data + 1, data + size);
    std::vector<ntfs::IndexedFile> files;
    if (data[0] == 0) {
        std::uint32_t blockSize = 0;
        ntfs::walkIndexRootValue(node, blockSize, files);
    } else {
        const std::size_t bytes = std::clamp<std::size_t>((node.size() + 511) / 512 * 512, ntfs::kMinIndexBlockBytes,
                                                          ntfs::kMaxIndexBlockBytes);
        node.resize(bytes);
        ntfs::walkIndexBlock(node, files);
    }
    for (const ntfs::IndexedFile& file : files) platform::Utf16ToOem(file.key.name);
    return 0;
}
