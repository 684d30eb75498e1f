#include "format/fat/FatBootProgram.h"

#include <algorithm>
#include <cstring>

namespace fat {

namespace {

// Real-mode code as the BIOS runs it at 0000:7C00 + kBootProgramOffset: print
// the zero-ended notice that follows the code through the video BIOS's
// teletype call, wait for a key, then ask the BIOS to boot again.
constexpr std::uint16_t kLoadAddress = 0x7C00;
constexpr std::array<std::uint8_t, 28> kCode{
    0x31, 0xC0,        // xor ax, ax
    0x8E, 0xD8,        // mov ds, ax
    0xBE, 0x00, 0x00,  // mov si, notice (patched below)
    0xFC,              // cld
    0xAC,              // next: lodsb
    0x84, 0xC0,        // test al, al
    0x74, 0x09,        // jz wait
    0xB4, 0x0E,        // mov ah, 0x0E
    0xBB, 0x07, 0x00,  // mov bx, 0x0007
    0xCD, 0x10,        // int 0x10
    0xEB, 0xF2,        // jmp next
    0x30, 0xE4,        // wait: xor ah, ah
    0xCD, 0x16,        // int 0x16
    0xCD, 0x19,        // int 0x19
};
constexpr std::size_t kNoticeAddressAt = 5;

static_assert(kCode.size() + sizeof kNoLoaderNotice <= kBootProgramBytes, "the program outgrows its place");
static_assert(kBootJump[1] + 2 == kBootProgramOffset, "the jump must land on the program");

}  // namespace

bool writeBootProgram(platform::MutableBytes sector) {
    if (sector.size() < 512) return false;
    std::copy(kBootJump.begin(), kBootJump.end(), sector.begin());
    const platform::MutableBytes program = sector.subspan(kBootProgramOffset, kBootProgramBytes);
    std::fill(program.begin(), program.end(), std::uint8_t{0});
    std::copy(kCode.begin(), kCode.end(), program.begin());
    const std::uint16_t notice = kLoadAddress + kBootProgramOffset + kCode.size();
    platform::putLe16(program, kNoticeAddressAt, notice);
    std::memcpy(program.data() + kCode.size(), kNoLoaderNotice, sizeof kNoLoaderNotice);
    return true;
}

}  // namespace fat
