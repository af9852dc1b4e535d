#pragma once
#include <cstdint>
#include <span>

#include "platform/Types.h"

// Walks the bytes of an Intel HEX file record by record, from the first byte, without copying
// the file. One reader makes one pass.
class CIntelHexReader {
public:
    explicit CIntelHexReader(std::span<const std::uint8_t> data)
        : m_cursor(data.data()), m_dataEnd(data.data() + data.size()) {}

    // Measuring pass: finds the lowest start and highest end of the data records.
    bool Measure();
    // Copying pass: data records whose address lies in [low, high) go to destination at
    // address - low, cut off at destinationLength; others are skipped whole.
    bool Copy(DWORD low, DWORD high, std::uint8_t* destination, DWORD destinationLength);

    DWORD GetLowest() const { return m_low; }
    DWORD GetHighest() const { return m_high; }
    // 1 for the first line, plus one per LF read.
    DWORD GetLineNumber() const { return m_lineNumber; }

private:
    // Result code of one pass: 0 once the end-of-file record has been read.
    DWORD Run();
    DWORD ReadRecord();
    // 0 at a record's colon; otherwise why no record could be found.
    DWORD FindRecordStart();
    bool ReadByte(std::uint8_t& value);
    bool ReadHexDigit(std::uint8_t& value);

    const std::uint8_t* m_cursor;
    const std::uint8_t* m_dataEnd;
    DWORD m_high = 0;
    DWORD m_low = 0xFFFFFFFF;
    DWORD m_lineNumber = 1;
    DWORD m_column = 0;
    DWORD m_base = 0;
    bool m_endOfFile = false;
    std::uint8_t* m_destination = nullptr;
    DWORD m_destinationLength = 0;
    bool m_measuring = true;

    std::uint8_t m_count = 0;
    std::uint8_t m_checksum = 0;
    std::uint8_t m_data[255] = {};
};
