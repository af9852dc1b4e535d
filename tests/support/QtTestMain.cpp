#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Widgets need their application object before any test builds one; the platform comes from
// QT_QPA_PLATFORM (offscreen in scripts/test, xcb under Xvfb).
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // What the program keeps in the user's data folder (the service history) must never land in
    // the home of whoever runs the tests.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
