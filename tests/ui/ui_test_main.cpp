// The window tests run on the offscreen platform with the program's look.
#include "ui/look.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // No notice of a test reaches the desktop of the machine: a test that
    // wants one starts a bus of its own.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/linkmonitor-test-bus");
    QApplication app(argc, argv);
    lm::ui::applyProgramLook(app);
    return RUN_ALL_TESTS();
}
