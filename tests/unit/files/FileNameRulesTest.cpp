#include <gtest/gtest.h>

#include "files/FirmwareFiles.h"
#include "model/RevisionedFileName.h"

namespace {

struct NameCase {
    const char* path;
    const char* namePart;
    const char* title;
    const char* extension;
    // Sixteen bits wide, so larger numbers in a name keep only their low half.
    WORD revision;
    const char* prefix;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.path; }

class NameRules : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRules, SplitThePath) {
    const NameCase& c = GetParam();
    EXPECT_EQ(GetNamePart(c.path), c.namePart);
    EXPECT_EQ(GetTitle(c.path), c.title);
    EXPECT_EQ(GetExtension(c.path), c.extension);
    EXPECT_EQ(GetRevision(c.path), c.revision);
    EXPECT_EQ(GetPrefix(c.path), c.prefix);
    EXPECT_EQ(MakeRevisionedFileName(c.path), (CRevisionedFileName{c.path, c.revision}));
}

// In each row the revision is the last run of digits in the title, read as decimal, and the prefix
// is what stands before that run: j3f2_0213 gives 213 and "j3f2_". Letters after the run are
// passed over, as in j3m0122B. Without digits the revision is 0 and the prefix is the whole title.
INSTANTIATE_TEST_SUITE_P(
    Paths, NameRules,
    ::testing::Values(NameCase{"/fw/j3s0104.hex", "j3s0104.hex", "j3s0104", ".hex", 104, "j3s"},
                      NameCase{"C:\\fw\\j3m0122B.HEX", "j3m0122B.HEX", "j3m0122B", ".HEX", 122, "j3m"},
                      NameCase{"a:j3f2_0213.bin", "j3f2_0213.bin", "j3f2_0213", ".bin", 213, "j3f2_"},
                      // The last dot ends the title; a dot in a folder name is no extension.
                      NameCase{"/fw.d/j3m0120.old.hex", "j3m0120.old.hex", "j3m0120.old", ".hex", 120, "j3m"},
                      NameCase{"/fw.d/j3m0120", "j3m0120", "j3m0120", "", 120, "j3m"},
                      NameCase{"notes.rtf", "notes.rtf", "notes", ".rtf", 0, "notes"},
                      // Truncated to 16 bits: 70000 = 0x11170.
                      NameCase{"j3m70000.hex", "j3m70000.hex", "j3m70000", ".hex", 0x1170, "j3m"},
                      NameCase{"/fw/", "", "", "", 0, ""}));

TEST(NameRules, LongDigitRunsTruncateLikeTheValue) {
    // 123456789012345678901234567890 mod 65536 = 0x0AD2 (2770).
    EXPECT_EQ(GetRevision("j3m123456789012345678901234567890.hex"), 2770);
}

TEST(NameRules, NamesFromElsewhereThatCouldLeaveTheFolderAreUnsafe) {
    for (const char* bad : {"", ".", "..", "../j3m0200.hex", "sub/j3m0200.hex", "..\\j3m0200.hex", "c:j3m0200.hex",
                            "j3m0200.hex\n", "j3m\x7f.hex", "j3m\t0200.hex"}) {
        EXPECT_FALSE(IsSafeFileName(bad)) << bad;
    }
    // The length is given because a plain literal would end at the zero byte and be judged as
    // "j3m".
    EXPECT_FALSE(IsSafeFileName(std::string_view("j3m\0.hex", 8)));
    // Leading dots do no harm as long as the whole name is not "." or "..".
    for (const char* good : {"j3m0200.hex", "...hex", "j3fwnotes.rtf", "j3f0_0102.bin", "..j3s"}) {
        EXPECT_TRUE(IsSafeFileName(good)) << good;
    }
}

TEST(NameRules, NamesThatAreNoUtf8OrHoldC1ControlsAreUnsafe) {
    for (const char* bad :
         {"j3m\xFF.hex", "j3m0200.hex\xC3", "j3s\xC0\xAF.hex", "j3s\xE0\x80\xAF.hex", "j3s\xED\xA0\x80.hex",
          "j3s\xF4\x90\x80\x80.hex", "j3s\x80.hex", "j3s\xC2\x85.hex", "j3s\xC2\x9F.hex"}) {
        EXPECT_FALSE(IsSafeFileName(bad)) << bad;
    }
    for (const char* good : {"j3m0200 \xC3\xBC.hex", "j3s\xC2\xA0.hex", "j3f0_\xE2\x82\xAC.bin",
                             "j3m\xF0\x9F\x98\x80.hex", "j3m\xF4\x8F\xBF\xBF.hex"}) {
        EXPECT_TRUE(IsSafeFileName(good)) << good;
    }
}

struct KindCase {
    const char* name;
    bool mcu;
    bool svga;
    // 0 to 4 for an FPGA file, -1 for all others.
    int fpgaSlot;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class FileKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(FileKinds, AreToldByTheName) {
    const KindCase& c = GetParam();
    const CFirmwareFilesJ3 files(nullptr);
    // The folder in front shows that only the last part of the path decides.
    const std::string path = std::string("/home/u/fw/") + c.name;
    EXPECT_EQ(files.IsMcuFile(path), c.mcu);
    EXPECT_EQ(files.IsSvgaFile(path), c.svga);
    EXPECT_EQ(files.GetFpgaSlot(path), c.fpgaSlot);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileKinds,
    ::testing::Values(KindCase{"j3m0120.hex", true, false, -1}, KindCase{"J3M0120.HEX", true, false, -1},
                      KindCase{"j3m0122B.hex", false, false, -1}, KindCase{"j3m0122b.hex", false, false, -1},
                      KindCase{"j3m0120.bin", false, false, -1}, KindCase{"xj3m0120.hex", false, false, -1},
                      KindCase{"j3s0104.hex", false, true, -1}, KindCase{"J3S0104.Hex", false, true, -1},
                      KindCase{"j3sx0104.hex", false, false, -1}, KindCase{"j3s0104.rom", false, false, -1},
                      KindCase{"j3f0_0102.BIN", false, false, 0}, KindCase{"j3f4-0300.bin", false, false, 4},
                      KindCase{"J3F0_0102.bin", false, false, -1}, KindCase{"j3f7_0102.bin", false, false, -1},
                      KindCase{"j3f10213.bin", false, false, -1}, KindCase{"j3fx_0102.bin", false, false, -1},
                      KindCase{"j3f1_0102.hex", false, false, -1}, KindCase{"j3fwnotes.rtf", false, false, -1}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so j3m0120.hex
        // becomes j3m0120_hex.
        std::string n = info.param.name;
        for (char& ch : n) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return n;
    });

}  // namespace
