#pragma once
// A shop's service history for the history benchmarks: `records` lines as j3util and j3cli write
// them (about 490 bytes each: a contact and a load with its hash and revisions by turns), one a minute from
// 2024-01-01 on, over kUnits units with serial numbers from kFirstSerial. Written a block at a
// time, so making it costs the bench no memory.
#include <cstdio>
#include <ctime>
#include <string>

namespace history_bench {

constexpr int kUnits = 1000;
constexpr int kFirstSerial = 10000;
constexpr std::time_t kFirstTime = 1704067200;  // 2024-01-01T00:00:00Z

inline std::string TimeText(long long record) {
    const std::time_t t = kFirstTime + static_cast<std::time_t>(record) * 60;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

inline int SerialOf(long long record) { return kFirstSerial + static_cast<int>((record * 7919) % kUnits); }

// False when the file cannot be written.
inline bool WriteHistory(const std::string& path, long long records) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    static const char* const kEnds[] = {"success", "success", "success", "failed", "unit lost", "cancelled"};
    char line[1024];
    for (long long i = 0; i < records; ++i) {
        const int slot = static_cast<int>(i % 5);
        const char* end = kEnds[(i / 2) % 6];
        const unsigned long long hash = static_cast<unsigned long long>(i) * 0x9E3779B97F4A7C15ull;
        const std::string time = TimeText(i);
        // Every other record is the contact before a load: shorter, without a file.
        const int n =
            i % 2 == 0
                ? std::snprintf(
                      line, sizeof line,
                      "{\"device\":\"J3\",\"durationSeconds\":1.2,\"end\":\"success\",\"host\":\"bench-%lld\","
                      "\"job\":\"contact\",\"port\":\"/dev/ttyUSB%lld\",\"portById\":\"/dev/serial/by-id/"
                      "usb-FTDI_FT232R_USB_UART_A10K%04lld-if00-port0\",\"program\":\"j3util\",\"revisions\":{"
                      "\"FPGA%d\":\"01.36\",\"MCU\":\"01.36\",\"SVGA\":\"02.10\"},\"serialNumber\":%d,"
                      "\"speed\":38400,\"time\":\"%s\",\"user\":\"tech\",\"version\":\"1.0.0.0\"}\n",
                      i % 8, i % 4, i % 1000, slot, SerialOf(i), time.c_str())
                : std::snprintf(
                      line, sizeof line,
                      "{\"device\":\"J3\",\"durationSeconds\":94.2,\"end\":\"%s\",\"file\":\"/home/tech/J3 "
                      "Firmware/j3f%d_01%02lld.bin\",\"fileRevision\":\"01.%02lld\",\"host\":\"bench-%lld\",\"job\":"
                      "\"load\",\"part\":\"FPGA\",\"port\":\"/dev/ttyUSB%lld\",\"portById\":\"/dev/serial/by-id/"
                      "usb-FTDI_FT232R_USB_UART_A10K%04lld-if00-port0\",\"program\":\"j3util\",\"revisionAfter\":\"01."
                      "%02lld\",\"revisionBefore\":\"01.36\",\"revisions\":{\"FPGA%d\":\"01.%02lld\",\"MCU\":\"01.36\","
                      "\"SVGA\":\"02.10\"},\"serialNumber\":%d,\"sha256\":\"%016llx%016llx%016llx%016llx\",\"slot\":%d,"
                      "\"speed\":38400,\"time\":\"%s\",\"user\":\"tech\",\"version\":\"1.0.0.0\"}\n",
                      end, slot, i % 100, i % 100, i % 8, i % 4, i % 1000, i % 100, slot, i % 100, SerialOf(i), hash,
                      hash ^ 0xABCDEFull, hash * 31, hash * 17, slot, time.c_str());
        if (std::fwrite(line, 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) {
            std::fclose(out);
            return false;
        }
    }
    return std::fclose(out) == 0;
}

}  // namespace history_bench
