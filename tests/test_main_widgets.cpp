#include <QApplication>
#include <gtest/gtest.h>

// Widget tests draw nothing on screen: the offscreen platform is chosen before the application.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
