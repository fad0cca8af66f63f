/*
 * Feeds intact, compressed and damaged packages to unpack_package and checks that each yields kExe
 * byte for byte or fails with an exact message. A single parameterised test runs over a table
 * whose rows carry the package bytes, the size limit and the expected error. The inputs are built
 * by fake_executable and gzip, so no binary fixtures are needed.
 */
#include <gtest/gtest.h>

#include <elf.h>

#include <cstddef>
#include <cstring>

#include "update/package.hpp"
#include "update/signer.hpp"

namespace zentik::update {
namespace {

using testing::fake_executable;
using testing::gzip;

// A 64-byte header, 100,000 filler bytes and 14 of text make 100,078 bytes. The filler compresses
// to far less than that, so the gzip form is small while its content is large.
const std::string kExe = fake_executable(std::string(100'000, 'x') + "end of program");

std::string other_machine(std::string exe) {
    const std::uint16_t machine = EM_S390;
    // Overwrites the two e_machine bytes in place, in host byte order, and leaves the rest of the
    // header as fake_executable built it.
    std::memcpy(exe.data() + offsetof(Elf64_Ehdr, e_machine), &machine, sizeof machine);
    return exe;
}

struct PackageCase {
    std::string name;
    std::string package;
    std::uint64_t max_bytes;
    std::string error;  // empty: unpacks to kExe
};

class Unpack : public ::testing::TestWithParam<PackageCase> {};

TEST_P(Unpack, GivesTheExecutableOrRefuses) {
    const auto& c = GetParam();
    auto r = unpack_package(c.package, c.max_bytes);
    if (c.error.empty()) {
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, kExe);
    } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
    }
}

const std::string kNotExe = "the update package is not an executable for this computer";
const std::string kBadGzip = "the update package is not a valid gzip file: ";

// The limit 1 << 20 (1,048,576) leaves ample room for kExe. The last row allows 50,000 bytes: its
// compressed input is below that, but unpacking gives 100,078, so the limit must be applied to the
// output.
INSTANTIATE_TEST_SUITE_P(Table, Unpack,
                         ::testing::Values(PackageCase{"plain", kExe, 1 << 20, ""},
                                           PackageCase{"gzip", gzip(kExe), 1 << 20, ""},
                                           PackageCase{"plain_text", "#!/bin/sh\necho hi\n", 1 << 20, kNotExe},
                                           PackageCase{"gzip_of_text", gzip("not a program"), 1 << 20, kNotExe},
                                           PackageCase{"other_processor", other_machine(kExe), 1 << 20, kNotExe},
                                           PackageCase{"cut_short_gzip", gzip(kExe).substr(0, gzip(kExe).size() / 2),
                                                       1 << 20, kBadGzip + "the file is cut short"},
                                           PackageCase{"gzip_then_garbage", gzip(kExe) + "garbage", 1 << 20,
                                                       kBadGzip + "data after the end of the stream"},
                                           PackageCase{"too_large_unpacked", gzip(kExe), 50'000,
                                                       "the update package is larger than 50000 bytes once unpacked"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zentik::update
