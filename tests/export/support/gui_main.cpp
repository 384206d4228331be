// The clipboard and the application font need a GUI application (offscreen in the tests).
// Numbers are formatted in the C locale (decimal point ".") unless a test pins another.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLocale>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
