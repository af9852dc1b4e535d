/*
 * Checks that UTF-8 text survives the way to Qt and back.
 */
#include <gtest/gtest.h>

#include "ui/QtText.h"

TEST(QtText, RoundTripsNonAsciiText) {
    const std::string text = "Fehler \xC3\xBC \xE2\x82\xAC";
    EXPECT_EQ(FromQt(ToQt(text)), text);
    // Counts UTF-16 units, not bytes: 7 for "Fehler " and one each for the umlaut, the space and
    // the euro sign.
    EXPECT_EQ(ToQt(text).size(), 10);  // "Fehler \u00FC \u20AC"
}
