/*
 * Looks up the text for one of the program's own result codes. A constant table pairs each code
 * with a line of English, and FindMessageText searches it by halving, which works only while the
 * codes stand in ascending order; the static_assert turns a misplaced entry into a compile error.
 * Nothing here changes at run time, so calls from several threads do not disturb each other.
 */
#include "text/MessageTable.h"

#include <algorithm>
#include <iterator>

namespace {

// Holds only a pointer to a string literal, which lives as long as the program, so an entry owns
// nothing and the table can be built at compile time.
struct Entry {
    DWORD code;
    // Ends in \r\n and is handed out with it, so a caller that wants a bare line has to strip the
    // break.
    const char* text;
};

// Sorted by code.
constexpr Entry kMessages[] = {
    {J3_W_ZERO_RECONCILIATION, "The computed checksum reconciliation word is zero\r\n"},
    {J3_W_NO_PACKET_RESPONSE, "No response to firmware packet\r\n"},
    {J3_E_UNEXPECTED_HEX_CHARACTER, "Unexpected hex character\r\n"},
    {J3_E_INVALID_EEPROM_ADDRESS, "Invalid EEPROM address\r\n"},
    {J3_E_NO_REVISION_RESPONSE, "No response to firmware revision query\r\n"},
    {J3_E_PORT_NAME_MISSING, "Serial port name is missing\r\n"},
    {J3_E_HEX_NO_COLON, "intel hex line does not begin with the expected colon\r\n"},
    {J3_E_HEX_RECORD_TYPE, "Unrecognized intel hex record type\r\n"},
    {J3_E_HEX_LINE_CHECKSUM, "intel hex line checksum error\r\n"},
    {J3_E_HEX_NO_EOF_RECORD, "Missing intel hex end-of-file record\r\n"},
    {J3_E_CONFIG_INCOMPLETE, "Incomplete configuration file\r\n"},
    {J3_E_CONFIG_CORRUPT, "Corrupt configuration file\r\n"},
    {J3_E_SERIAL_NUMBER_MISMATCH, "M3 serial number does not match the restore file serial number\r\n"},
    {J3_E_HEX_DATA_LENGTH, "Unexpected intel hex data record length\r\n"},
    {J3_E_HEX_SUM_NOT_ZERO, "Input hex file is corrupt, check sum is not zero\r\n"},
    {J3_E_NO_DOTS_ECHO, "Bootstrap Loader does not echo Dots\r\n"},
    {J3_E_NO_D_ECHO, "Bootstrap Loader did not echo a D\r\n"},
    {J3_E_RETRY_LIMIT, "Retry limit has been exhausted\r\n"},
    {J3_E_NO_RESPONSE_AFTER_RESET, "No response after reset\r\n"},
    {J3_E_REVISION_VERIFY_FAILED, "Revision number verification failed\r\n"},
    {J3_E_NO_SYNC_POLL_RESPONSE, "No response to poll while synchronizing to buffer boundary\r\n"},
    {J3_E_NO_SEMICOLON_POLL_RESPONSE, "No response to semicolon poll\r\n"},
    {J3_E_NO_PACKET_RESPONSE, "No response to firmware packet\r\n"},
    {J3_E_UNEXPECTED_DEVICE, "Unexpected device (e.g. M3 vs MV3)\r\n"},
    {J3_E_NO_READ_EEPROM_RESPONSE, "No response to Read EEPROM block\r\n"},
    {J3_E_NO_WRITE_EEPROM_RESPONSE, "No response to Write EEPROM block\r\n"},
    {J3_E_BITMAP_INCOMPLETE, "Bitmap image was not completely received\r\n"},
    {J3_E_NO_SVGA_REVISION_RESPONSE, "No response to SVGA revision query\r\n"},
    {J3_E_NO_SVGA_SYNC_RESPONSE, "No response to SVGA boot block Sync command (U)\r\n"},
    {J3_E_NO_SVGA_UNLOCK_RESPONSE, "No response to SVGA boot block Unlock command (=)\r\n"},
    {J3_E_NO_SVGA_ERASE_RESPONSE, "No response to SVGA boot block Erase command (E)\r\n"},
    {J3_E_NO_SVGA_DOWNLOAD_RESPONSE, "No response to SVGA boot block Download command (D)\r\n"},
    {J3_E_NO_SVGA_FINAL_PACKET_RESPONSE, "No response to SVGA final firmware packet\r\n"},
    {J3_E_NO_FPGA_REVISION_RESPONSE, "No response to FPGA revision query\r\n"},
    {J3_E_FPGA_FILE_SIZE, "FPGA file size not equal to image header field\r\n"},
    {J3_E_FPGA_SLOT_MISMATCH, "FPGA slot number not equal to image header field\r\n"},
    {J3_E_NO_FPGA_LOAD_START_RESPONSE, "No response to start FPGA load (#LDF)\r\n"},
    {J3_E_FINAL_PACKET_FAILURE, "Received failure response to final firmware packet\r\n"},
};

// Found by a binary search: an entry out of order would silently have no text.
static_assert(std::is_sorted(std::begin(kMessages), std::end(kMessages),
                             [](const Entry& a, const Entry& b) { return a.code < b.code; }),
              "the message table must stay sorted by code");

}  // namespace

std::string FindMessageText(DWORD code) {
    // Stops at the first entry whose code is not below the wanted one. In a table of codes 10, 20
    // and 30, 20 stops at its own entry, 25 stops at 30, and 40 runs to the end.
    const auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), code,
                                     [](const Entry& e, DWORD wanted) { return e.code < wanted; });
    // The end is tested first because it must not be dereferenced. The comparison then rejects a
    // neighbour, such as 30 found for 25, and the result is an empty string.
    if (it == std::end(kMessages) || it->code != code) return {};
    return it->text;
}
