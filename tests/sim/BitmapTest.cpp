/*
 * Checks the screen capture that the simulated device returns for "#BMP;". The header fields are
 * first read straight from the answer's bytes, then the image is written to a temporary file and
 * decoded by Pillow in a separate Python process, if that is installed. The last test needs no
 * device and compares bitmaps drawn directly from revision sets.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "SimFixture.h"
#include "sim/ScreenBitmap.h"

namespace {

// Reads a little-endian number of up to four bytes: E0 01 00 00 gives 224 + 1 * 256 = 480. The
// caller makes sure the string is long enough. The inner cast to an unsigned byte stops values
// from 80 hex up being sign-extended into the higher bits.
std::uint32_t Le(const std::string& bytes, size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

// Uses the same interpreter path as RunPillow, so the answer holds for the Python that will decode
// the image.
bool HavePillow() { return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0; }

// Runs a Python snippet with Pillow on the file; returns what it printed.
std::string RunPillow(const std::string& path, const std::string& script) {
    // The script stands in double quotes for the shell, so it has to use single quotes for its own
    // strings. Error output is merged in, so a Python traceback shows up in the failed comparison.
    const std::string command = "/usr/bin/python3 -c \"" + script + "\" '" + path + "' 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ::pclose(pipe);
    }
    return output;
}

class BitmapTest : public CSimFixture {};

TEST_F(BitmapTest, CaptureIsAWindowsBitmapOfTheScreen) {
    Start();
    Ask("TT0;");
    const std::string bitmap = Ask("#BMP;");
    // File header, info header and a palette of 256 entries of 4 bytes: 1078 bytes before the
    // pixels. Rows of 480 bytes are already a multiple of 4 and need no padding.
    constexpr std::uint32_t kOffBits = 14 + 40 + 1024;
    // Stops the test on a short answer, before the header reads index into it.
    ASSERT_EQ(bitmap.size(), kOffBits + 480u * 272u);
    EXPECT_EQ(bitmap.substr(0, 2), "BM");
    EXPECT_EQ(Le(bitmap, 2, 4), bitmap.size());
    EXPECT_EQ(Le(bitmap, 10, 4), kOffBits);
    EXPECT_EQ(Le(bitmap, 14, 4), 40u);
    EXPECT_EQ(Le(bitmap, 18, 4), 480u);
    EXPECT_EQ(Le(bitmap, 22, 4), 272u) << "positive height: bottom-up rows";
    EXPECT_EQ(Le(bitmap, 28, 2), 8u);

    if (!HavePillow())
        GTEST_SKIP() << "Pillow for /usr/bin/python3 is missing (Debian: python3-pil); image not decoded";
    char path[] = "/tmp/j3sim-bitmap-XXXXXX";
    // mkstemp writes the real name over the X's, so path must be a writable array and is valid for
    // the later steps.
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bitmap.data(), bitmap.size()), static_cast<ssize_t>(bitmap.size()));
    ::close(fd);
    // Size and mode, then the top-left pixel (the white bar) and the bottom-right one (the
    // lightest grey of the ramp), which a reader that ignored bottom-up order would swap.
    const std::string out =
        RunPillow(path,
                  "import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
                  "print(im.format, im.size[0], im.size[1], im.mode, im.convert('RGB').getpixel((0, 0)), "
                  "im.convert('RGB').getpixel((479, 271)), im.convert('RGB').getpixel((0, 271)))");
    ::unlink(path);
    // P is Pillow's palette mode. The left edge settles the row order: white at the top and black
    // at the bottom, which a flipped image would print the other way round.
    EXPECT_EQ(out, "BMP 480 272 P (255, 255, 255) (255, 255, 255) (0, 0, 0)\n");
}

TEST_F(BitmapTest, ScreenShowsTheRevisions) {
    SimRevisions a, b;
    b.mcu = 136;
    EXPECT_NE(MakeSimScreenBitmap(a, "J3"), MakeSimScreenBitmap(b, "J3"));
    // Equal input gives equal bitmaps, so the difference above comes from the changed revision.
    EXPECT_EQ(MakeSimScreenBitmap(a, "J3"), MakeSimScreenBitmap(a, "J3"));
}

}  // namespace
