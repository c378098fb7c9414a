// One QApplication for every window test of this program (offscreen platform).
#include "QtTestEnvironment.h"

#include <QApplication>

[[maybe_unused]] static ::testing::Environment *const gQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new lumeno::testsupport::TQtAppEnvironment<QApplication>);
