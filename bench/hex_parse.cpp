// Parses a generated Intel HEX file of the whole MCU window again and again and prints the
// throughput of the image load and of the check-only pass. Run by hand: bench_hex_parse [runs].
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "files/HexImage.h"
#include "platform/LastError.h"

namespace {

// 16-byte data records under extended segment bases, as objcopy writes them.
std::string MakeHexFile(DWORD low, DWORD high) {
    // The fixed seed gives the same bytes in each run of the benchmark, so figures from two builds
    // compare the parser and not the data.
    std::mt19937 random(42);
    std::string text;
    char line[80];
    DWORD base = 0xFFFFFFFF;
    for (DWORD address = low; address < high; address += 16) {
        // The starting base has its low 16 bits set, which a masked address never has, so a
        // segment record comes before the first data record, and again at each 64 KB boundary.
        if ((address & 0xFFFF0000) != base) {
            base = address & 0xFFFF0000;
            const unsigned segment = base >> 4;
            // The checksum brings the sum of the record's bytes to zero modulo 256. For base
            // 0x10000 the segment is 0x1000: 02 + 02 + 10 + 00 is 0x14, and its negative is 0xEC.
            // The segment fits its four hex digits for addresses below 0x100000.
            std::snprintf(line, sizeof line, ":02000002%04X%02X\r\n", segment,
                          static_cast<unsigned>(-(4 + (segment >> 8) + (segment & 0xFF)) & 0xFF));
            text += line;
        }
        const DWORD offset = address - base;
        unsigned sum = 16 + (offset >> 8) + (offset & 0xFF);
        int n = std::snprintf(line, sizeof line, ":10%04X00", offset);
        for (int i = 0; i < 16; ++i) {
            const unsigned b = random() & 0xFF;
            sum += b;
            n += std::snprintf(line + n, sizeof line - n, "%02X", b);
        }
        // The outer mask turns 0x100 into 00 when the sum's low byte is already zero.
        std::snprintf(line + n, sizeof line - n, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += line;
    }
    return text + ":00000001FF\r\n";
}

// Counts bytes as the size of one pass and a megabyte as 10^6 bytes.
template <class F>
double MegabytesPerSecond(std::size_t bytes, int runs, F&& run) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) run();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<double>(bytes) * runs / elapsed.count() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    char path[] = "/tmp/j3-hex-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        std::perror("mkstemp failed in /tmp");
        return 1;
    }
    ::close(fd);
    const std::string text = MakeHexFile(MCU_IMAGE_LOW, MCU_IMAGE_HIGH);
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the first load opens it.
    std::ofstream(path, std::ios::binary) << text;

    CHexImage image;
    bool ok = true;
    const double load = MegabytesPerSecond(text.size(), runs, [&] {
        // After a failed load the remaining passes are skipped, so the image's line number stays
        // that of the failure.
        ok = ok && image.Load(path, MCU_IMAGE_LOW, MCU_IMAGE_HIGH, IMAGE_BLOCK_SIZE, MCU_IMAGE_FILL);
    });
    const double verify = MegabytesPerSecond(text.size(), runs, [&] { ok = ok && VerifyHexFile(path, nullptr); });
    ::unlink(path);
    if (!ok) {
        std::fprintf(stderr, "hex_parse: loading the generated file %s failed with 0x%08X at line %u\n", path,
                     GetLastError(), image.GetLineNumber());
        return 1;
    }
    std::printf("file %zu bytes (MCU window 0x%X bytes), %d runs\n", text.size(), MCU_IMAGE_HIGH - MCU_IMAGE_LOW, runs);
    std::printf("Load          %8.1f MB/s\n", load);
    std::printf("VerifyHexFile %8.1f MB/s\n", verify);
    return 0;
}
