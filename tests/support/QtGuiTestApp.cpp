// One QGuiApplication (fonts and images, no widgets) for every test of a
// program that draws without windows: the text renderer and the preview.
#include "QtTestEnvironment.h"

#include <QGuiApplication>

[[maybe_unused]] static ::testing::Environment *const gQtGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new lumeno::testsupport::TQtAppEnvironment<QGuiApplication>);
