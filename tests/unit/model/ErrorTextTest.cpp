#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "text/ErrorText.h"
#include "text/MessageTable.h"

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
    const std::string tail = "\r\nInternetGetLastResponseInfo returns 0x00000226 550 j3m0110.hex: No such file";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_GT(text.size(), tail.size());  // the refusal itself comes first
    SetLastServerResponse(0, "");
}

}  // namespace
