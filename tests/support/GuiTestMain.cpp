#include <cstdlib>

#include <QApplication>
#include <gtest/gtest.h>

#include "models/ThumbnailQueue.h"

int main(int argc, char** argv)
{
    // Off-screen unless a test run asks for a real display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    // Thumbnails still decoding would outlive the application object.
    montrelle::ThumbnailQueue::shutDownShared();
    return status;
}
