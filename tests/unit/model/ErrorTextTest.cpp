#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "text/ErrorText.h"
#include "text/MessageTable.h"
#include "text/StringTable.h"

namespace {

TEST(ErrorText, ProgramCodesComeFromTheMessageTableWithoutTheLineBreak) {
    EXPECT_EQ(FindMessageText(J3_E_PORT_NAME_MISSING), "Serial port name is missing\r\n");
    EXPECT_EQ(GetErrorText(0xE200000F), "Serial port name is missing");
    EXPECT_EQ(GetErrorText(J3_W_ZERO_RECONCILIATION), "The computed checksum reconciliation word is zero");
    EXPECT_EQ(GetErrorText(J3_E_FINAL_PACKET_FAILURE), "Received failure response to final firmware packet");
    // Facility 0x200 without an entry: empty, so formats still show the code.
    EXPECT_EQ(GetErrorText(0xE2000099), "");
}

TEST(ErrorText, SystemCodesAreErrnoTexts) {
    EXPECT_EQ(GetErrorText(EACCES), std::strerror(EACCES));
    EXPECT_EQ(GetErrorText(ENOENT), std::strerror(ENOENT));
    EXPECT_EQ(GetErrorText(0x12345678), "");
    // The kept platform codes lie beyond errno's range and have texts of their own.
    EXPECT_EQ(GetErrorText(ERROR_CANCELLED), "The operation was cancelled by the user");
    EXPECT_EQ(GetErrorText(ERROR_TIMEOUT), "The operation timed out");
}

// Port and file failures named the host platform's calls ("PurgeComm failed on ..."), which told
// a technician nothing; now what failed, the system's reason, and the code last for support.
TEST(ErrorText, SystemFailuresSayWhatFailedInPlainWordsWithTheCodeLast) {
    EXPECT_EQ(
        FormatSystemFailure(IDS_PORT_PURGE_FAILED, "/dev/ttyUSB0", EIO),
        std::string("Could not clear the buffers of /dev/ttyUSB0: ") + std::strerror(EIO) + " (EIO)");
    // A name is an argument, never a format.
    EXPECT_EQ(FormatSystemFailure(IDS_FILE_READ_FAILED, "/tmp/100%s.J3Config", EFBIG),
              std::string("Could not read /tmp/100%s.J3Config: ") + std::strerror(EFBIG) + " (EFBIG)");
    for (const UINT id :
         {IDS_PORT_READ_FAILED, IDS_PORT_WRITE_FAILED, IDS_PORT_PURGE_FAILED, IDS_PORT_CANCEL_FAILED,
          IDS_PORT_GET_SETTINGS_FAILED, IDS_PORT_SET_SETTINGS_FAILED, IDS_PORT_EVENT_FAILED, IDS_PORT_THREAD_FAILED,
          IDS_FILE_OPEN_FAILED, IDS_FILE_CREATE_FAILED, IDS_FILE_READ_FAILED, IDS_FILE_WRITE_FAILED,
          IDS_FILE_SIZE_FAILED, IDS_FILE_CLOSE_FAILED, IDS_FILE_REPLACE_FAILED}) {
        const std::string text = FormatSystemFailure(id, "X", EIO);
        EXPECT_EQ(text.rfind("Could not ", 0), 0u) << id;
        EXPECT_NE(text.find(" X"), std::string::npos) << text;
    }
}

TEST(ErrorText, InvalidDataIsNoSystemCodeAndSaysSo) {
    // A HEX or configuration failure without a system reason must not read as a denied access.
    EXPECT_GE(ERROR_INVALID_DATA, 4096u);
    EXPECT_EQ(GetErrorText(ERROR_INVALID_DATA), "The data is invalid");
}

TEST(ErrorText, InternetCodesHaveNoTextUntilTheTransferLayerGivesThem) {
    // The lowest text layer does not know the transfer library; a report still shows the code.
    EXPECT_EQ(GetErrorText(12000 + 7), "");
    EXPECT_EQ(GetErrorText(INTERNET_EXTENDED_ERROR).rfind("The server refused the request", 0), 0u);
}

TEST(ErrorText, ExtendedErrorCarriesTheServersLastResponse) {
    SetLastServerResponse(550, "550 j3m0110.hex: No such file\r\n");
    const std::string text = GetErrorText(INTERNET_EXTENDED_ERROR);
    const std::string tail = "\r\nThe server answered: 550 j3m0110.hex: No such file";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_GT(text.size(), tail.size());  // the refusal itself comes first
    SetLastServerResponse(0, "");
}

}  // namespace
