// A test main that keeps the settings and recovery files of the tests away
// from the user's.
#pragma once

#include "Startup.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

// Expands to the main of a window test program. The two temporary folders are made and put into
// the environment before QApplication and setIdentity(), so that code running later already finds
// the redirected places. They are declared before `app` and `test`, so they are destroyed after
// them, and files in them outlive both. The offscreen platform is set only when QT_QPA_PLATFORM is
// empty, so a caller can still pick a real display. Closing a test's last window must not quit the
// application, because later tests open windows in the same process.
#define VARLUSH_GUI_TEST_MAIN(TestClass)                                                                               \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        QTemporaryDir config;                                                                                          \
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());                                                       \
        QTemporaryDir state;                                                                                           \
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());                                                         \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                            \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                                   \
        QApplication app(argc, argv);                                                                                  \
        setIdentity();                                                                                                 \
        QApplication::setQuitOnLastWindowClosed(false);                                                                \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
