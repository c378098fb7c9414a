// One QGuiApplication (fonts and images, no widgets) for every test of a
// program that draws without windows: the text renderer and the preview.
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

class QtGuiApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (QCoreApplication::instance())
            return;
        static int argc = 1;
        static char name[] = "lumeno-tests";
        static char *argv[] = {name, nullptr};
        FApp = new QGuiApplication(argc, argv);
    }
    void TearDown() override
    {
        delete FApp;
        FApp = nullptr;
    }

private:
    QGuiApplication *FApp = nullptr;
};

[[maybe_unused]] ::testing::Environment *const gQtGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtGuiApplicationEnvironment);

} // namespace
