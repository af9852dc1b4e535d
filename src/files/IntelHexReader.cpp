/*
 * Parses Intel HEX text in a single forward pass that either measures the address range or copies
 * data into a caller's buffer. Measure and Copy set the mode and start Run, which calls ReadRecord
 * until the end-of-file record or an error. ReadRecord finds the colon, decodes the bytes while
 * summing them, and acts on the record once the checksum holds. The cursor, line number and
 * address base carry over from record to record, and the pass result also becomes the last error,
 * 0 on success.
 */
#include "files/IntelHexReader.h"

#include <algorithm>
#include <cstring>

#include "platform/LastError.h"
#include "text/Hex.h"
#include "text/MessageTable.h"

namespace {

constexpr std::uint8_t RECORD_DATA = 0;
constexpr std::uint8_t RECORD_END_OF_FILE = 1;
constexpr std::uint8_t RECORD_EXTENDED_SEGMENT = 2;
constexpr std::uint8_t RECORD_START_SEGMENT = 3;
constexpr std::uint8_t RECORD_EXTENDED_LINEAR = 4;
constexpr std::uint8_t RECORD_START_LINEAR = 5;

// Lies outside the digit values 0 to 15, so one table lookup gives either the value or the
// refusal.
constexpr std::uint8_t NOT_HEX = 0xFF;

constexpr auto MakeHexTable() {
    struct Table {
        std::uint8_t value[256];
    } t{};
    // A table of the one digit rule: the reader looks up every character of a large file.
    for (int c = 0; c < 256; ++c) {
        const int digit = HexDigitValue(static_cast<char>(c));
        t.value[c] = digit < 0 ? NOT_HEX : static_cast<std::uint8_t>(digit);
    }
    return t;
}
// Built at compile time. Its 256 entries cover any byte, so indexing with an unsigned byte needs
// no range check.
constexpr auto HEX = MakeHexTable();

}  // namespace

// Relies on the initial low of 0xFFFFFFFF and high of 0, which the first data record replaces.
// Without data records they stay that way, low above high.
bool CIntelHexReader::Measure() {
    m_measuring = true;
    const DWORD result = Run();
    SetLastError(result);
    return result == 0;
}

bool CIntelHexReader::Copy(DWORD low, DWORD high, std::uint8_t* destination, DWORD destinationLength) {
    m_measuring = false;
    m_low = low;
    m_high = high;
    m_destination = destination;
    // Without a destination the length becomes 0, so records are still parsed and checked but
    // nothing is written.
    m_destinationLength = destination ? destinationLength : 0;
    const DWORD result = Run();
    SetLastError(result);
    return result == 0;
}

DWORD CIntelHexReader::Run() {
    // Whatever follows the end-of-file record is not read.
    while (!m_endOfFile) {
        if (const DWORD result = ReadRecord()) return result;
    }
    return 0;
}

DWORD CIntelHexReader::FindRecordStart() {
    // A line of nothing but hex digits is a record that lost its colon, not text to skip: its
    // bytes would silently be missing from the image.
    bool digitsOnly = false;
    while (m_cursor < m_dataEnd) {
        const std::uint8_t c = *m_cursor++;
        if (c == '\n' || c == '\r') {
            // Tested before the line is counted, so the reported number is that of the line
            // without a colon.
            if (digitsOnly) return J3_E_HEX_NO_COLON;
            if (c == '\n') ++m_lineNumber;
            m_column = 0;
        } else if (++m_column == 1) {
            // A colon starts a record in the first column alone; lines beginning with other text
            // are skipped as comments.
            if (c == ':') return 0;
            digitsOnly = HEX.value[c] != NOT_HEX;
        } else if (digitsOnly) {
            digitsOnly = HEX.value[c] != NOT_HEX;
        }
    }
    // Running out of bytes is an error even after good records, which is how a truncated file is
    // noticed.
    return digitsOnly ? J3_E_HEX_NO_COLON : J3_E_HEX_NO_EOF_RECORD;
}

// Line breaks inside a record are skipped, so a record may be wrapped over several lines. Counting
// columns here as well makes FindRecordStart treat the rest of a record's line as a tail to skip,
// not as a new line. False means a character that is no digit, or the end of the data.
bool CIntelHexReader::ReadHexDigit(std::uint8_t& value) {
    while (m_cursor < m_dataEnd) {
        const std::uint8_t c = *m_cursor++;
        if (c == '\n') {
            ++m_lineNumber;
            m_column = 0;
            continue;
        }
        if (c == '\r') {
            m_column = 0;
            continue;
        }
        ++m_column;
        value = HEX.value[c];
        return value != NOT_HEX;
    }
    return false;
}

bool CIntelHexReader::ReadByte(std::uint8_t& value) {
    std::uint8_t high = 0;
    std::uint8_t low = 0;
    if (!ReadHexDigit(high) || !ReadHexDigit(low)) return false;
    value = static_cast<std::uint8_t>(high << 4 | low);
    // The sum wraps at 256 and takes in the checksum byte too, as that is read through here like
    // the others.
    m_checksum = static_cast<std::uint8_t>(m_checksum + value);
    return true;
}

DWORD CIntelHexReader::ReadRecord() {
    if (const DWORD result = FindRecordStart()) return result;
    m_checksum = 0;
    std::uint8_t addressHigh = 0;
    std::uint8_t addressLow = 0;
    std::uint8_t type = 0;
    if (!ReadByte(m_count) || !ReadByte(addressHigh) || !ReadByte(addressLow) || !ReadByte(type)) {
        return J3_E_UNEXPECTED_HEX_CHARACTER;
    }
    for (unsigned i = 0; i < m_count; ++i) {
        // The count is one byte, at most 255, which is exactly the size of m_data.
        if (!ReadByte(m_data[i])) return J3_E_UNEXPECTED_HEX_CHARACTER;
    }
    std::uint8_t checksum = 0;
    if (!ReadByte(checksum)) return J3_E_UNEXPECTED_HEX_CHARACTER;
    // A valid record sums to 0: for ":00000001FF", 0x01 + 0xFF = 0x100, which wraps to 0. Testing
    // before the switch keeps a damaged record from changing the base, the image or the end flag.
    if (m_checksum != 0) return J3_E_HEX_LINE_CHECKSUM;

    const DWORD offset = static_cast<DWORD>(addressHigh) << 8 | addressLow;
    switch (type) {
        case RECORD_DATA: {
            const DWORD address = m_base + offset;
            if (m_measuring) {
                m_low = std::min(m_low, address);
                const std::uint64_t end = static_cast<std::uint64_t>(address) + m_count;
                // The end is computed in 64 bits because it can pass the address range: 0xFFFFFFF0
                // plus 32 bytes would wrap to 0x10, and is held at 0xFFFFFFFF instead.
                m_high = std::max<DWORD>(m_high, static_cast<DWORD>(std::min<std::uint64_t>(end, 0xFFFFFFFF)));
            } else if (address >= m_low && address < m_high) {
                const DWORD at = address - m_low;
                if (at < m_destinationLength) {
                    // With a destination of 256 bytes, a 16-byte record at offset 248 has its
                    // first 8 bytes copied.
                    const DWORD n = std::min<DWORD>(m_count, m_destinationLength - at);
                    std::memcpy(m_destination + at, m_data, n);
                }
            }
            break;
        }
        case RECORD_END_OF_FILE:
            m_endOfFile = true;
            break;
        case RECORD_EXTENDED_SEGMENT:
        case RECORD_EXTENDED_LINEAR:
            // The base is made of exactly two data bytes; with fewer there is no base to take.
            if (m_count != 2) return J3_E_HEX_DATA_LENGTH;
            // The base applies to all data records until the next one of these types. Bytes 1D 00
            // give 0x1D000000 as a linear base and 0x1D000 as a segment base.
            m_base = (static_cast<DWORD>(m_data[0]) << 8 | m_data[1]) << (type == RECORD_EXTENDED_SEGMENT ? 4 : 16);
            break;
        // Start addresses do not affect the image, so these records are accepted once their
        // checksum holds and otherwise ignored.
        case RECORD_START_SEGMENT:
        case RECORD_START_LINEAR:
            break;
        default:
            return J3_E_HEX_RECORD_TYPE;
    }
    return 0;
}
