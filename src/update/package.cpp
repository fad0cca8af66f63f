/*
 * Turns the bytes of a package into the program to install. Input that opens with the gzip magic
 * is inflated in memory under a size cap; anything else goes on as it came. Either way the ELF
 * header must then match this build's word size, byte order and processor, and a failure at any
 * step returns an error in place of the bytes.
 */
#include "update/package.hpp"

#include <elf.h>
#include <zlib.h>

#include <cstring>

namespace zentik::update {

namespace {

bool is_gzip(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
           static_cast<unsigned char>(bytes[1]) == 0x8b;
}

Result<std::string> gunzip(std::string_view bytes, std::uint64_t max_bytes) {
    z_stream zs{};
    // 16 + MAX_WBITS: a gzip wrapper, not a raw or zlib stream.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return err("the update package is not a valid gzip file: out of memory");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    char buffer[64 * 1024];
    int rc = Z_OK;
    // Each pass hands over at most 64 KiB. On input that ends early, inflate can make no progress
    // and returns Z_BUF_ERROR, so the loop ends with an error instead of spinning.
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            std::string why = zs.msg ? zs.msg : (rc == Z_BUF_ERROR ? "the file is cut short" : "inflate failed");
            inflateEnd(&zs);
            return err("the update package is not a valid gzip file: " + why);
        }
        out.append(buffer, sizeof buffer - zs.avail_out);
        // Tested after every chunk, so a small file that expands enormously is stopped at most one
        // buffer past the cap.
        if (out.size() > max_bytes) {
            inflateEnd(&zs);
            return err("the update package is larger than " + std::to_string(max_bytes) + " bytes once unpacked");
        }
    }
    // Input left after the stream's end is refused, which also rules out a second gzip member
    // appended to the first.
    const bool trailing = zs.avail_in != 0;
    inflateEnd(&zs);
    if (trailing) return err("the update package is not a valid gzip file: data after the end of the stream");
    return out;
}

constexpr std::uint16_t this_machine() {
#if defined(__x86_64__)
    return EM_X86_64;
#elif defined(__aarch64__)
    return EM_AARCH64;
#elif defined(__i386__)
    return EM_386;
#elif defined(__arm__)
    return EM_ARM;
#elif defined(__riscv)
    return EM_RISCV;
#else
#error "unknown processor architecture"
#endif
}

bool is_executable_for_this_machine(std::string_view bytes) {
    constexpr bool wide = sizeof(void*) == 8;
    const std::size_t header = wide ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    // The length test comes first because the class, data and e_machine reads below all lie inside
    // this header.
    if (bytes.size() < header || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return false;
    if (static_cast<unsigned char>(bytes[EI_CLASS]) != (wide ? ELFCLASS64 : ELFCLASS32)) return false;
    constexpr bool little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    if (static_cast<unsigned char>(bytes[EI_DATA]) != (little ? ELFDATA2LSB : ELFDATA2MSB)) return false;
    // e_machine sits at the same offset in both classes; this build's byte order reads it.
    std::uint16_t machine = 0;
    // Copied rather than read through a cast pointer, as the string's bytes need not be aligned
    // for an ELF struct.
    std::memcpy(&machine, bytes.data() + offsetof(Elf64_Ehdr, e_machine), sizeof machine);
    return machine == this_machine();
}

}  // namespace

Result<std::string> unpack_package(std::string package, std::uint64_t max_bytes) {
    if (is_gzip(package)) {
        ZK_TRY_ASSIGN(package, gunzip(package, max_bytes));
    }
    if (!is_executable_for_this_machine(package))
        return err("the update package is not an executable for this computer");
    return package;
}

}  // namespace zentik::update
