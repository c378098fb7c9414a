// One Qt application object for every test of a test program, made before
// the first test and deleted after the last (offscreen platform in CTest).
#pragma once

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace lumeno::testsupport {

template <class TApp>
class TQtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (QCoreApplication::instance())
            return;
        static int argc = 1;
        static char name[] = "lumeno-tests";
        static char *argv[] = {name, nullptr};
        FApp = new TApp(argc, argv);
    }
    void TearDown() override
    {
        delete FApp;
        FApp = nullptr;
    }

private:
    TApp *FApp = nullptr;
};

} // namespace lumeno::testsupport
