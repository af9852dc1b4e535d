#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/Sha256Sum.h"
#include "support/TempFolder.h"
#include "text/Sha256.h"

namespace {

std::string HashOf(const std::string& text) {
    CSha256 hash;
    hash.Add(text);
    return hash.Finish();
}

}  // namespace

TEST(Sha256Test, TheStandardsExamplesGiveItsDigests) {
    EXPECT_EQ(HashOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(HashOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(HashOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million "a" in pieces that never meet the 64-byte blocks evenly.
    CSha256 million;
    const std::string piece(997, 'a');
    std::size_t added = 0;
    for (; added + piece.size() <= 1000000; added += piece.size()) million.Add(piece);
    million.Add(std::string(1000000 - added, 'a'));
    EXPECT_EQ(million.Finish(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Every length about the padding's edges (a block with no room for the length, an exact
// block), as sha256sum hashes the same bytes.
TEST(Sha256Test, AgreesWithSha256sumAtEveryPaddingEdge) {
    CTempFolder temp;
    for (const std::size_t size : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 70000u}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + size);
        const std::string path = temp / "bytes";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        EXPECT_EQ(Sha256Hex(bytes), Sha256Sum(path));
    }
}
