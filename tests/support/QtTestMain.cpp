#include <QApplication>
#include <gtest/gtest.h>

// Widgets need their application object before any test builds one; the platform comes from
// QT_QPA_PLATFORM (offscreen in scripts/test, xcb under Xvfb).
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
