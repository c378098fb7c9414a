#!/bin/sh
# Writes pictures of the main window to docs/screenshots/: before connecting
# (main-idle.png) and after reading a virtual sign with sample texts and
# pictures (main-read.png), a marked text cell (main-marked-text.png); the
# pixel editor with a drawing (editor-drawing.png) and with Arabic and Chinese
# text (editor-text.png); the Find Sign dialog after a search over two
# virtual signs at their own speeds (find-sign.png); and the Sign Preview
# window playing a list (preview.png); the main window in German after a
# read (lumeno-de.png); the main window with each menu open (menu-file.png,
# menu-sign.png, menu-view.png, menu-help.png); the service's web page at a
# desktop's and a phone's width (web-desktop.png, web-sign-desktop.png,
# web-phone.png, web-sign-phone.png). Drawn offscreen, no display needed.
#   BUILD_DIR   build folder (default: build beside the sources)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
cmake --build "$BUILD_DIR" --target main_window_tests app_tests services_gui_find_tests i18n_a11y_tests lumeno-sign \
  web_page_tests -j2
mkdir -p "$ROOT/docs/screenshots"
LUMENO_SCREENSHOT_DIR="$ROOT/docs/screenshots" QT_QPA_PLATFORM=offscreen \
  "$BUILD_DIR/bin/main_window_tests" --gtest_filter='MainWindow.Screenshots:MainWindowMenu.Screenshots'
LUMENO_SCREENSHOT_DIR="$ROOT/docs/screenshots" QT_QPA_PLATFORM=offscreen \
  "$BUILD_DIR/bin/app_tests" --gtest_filter='PixelEditor.Screenshots:PreviewWindowTest.Screenshot'
LUMENO_SCREENSHOT_DIR="$ROOT/docs/screenshots" QT_QPA_PLATFORM=offscreen \
  "$BUILD_DIR/bin/services_gui_find_tests" --gtest_filter='FindSign.Screenshot'
LUMENO_SCREENSHOT_DIR="$ROOT/docs/screenshots" QT_QPA_PLATFORM=offscreen \
  "$BUILD_DIR/bin/i18n_a11y_tests" --gtest_filter='Language.GermanScreenshot'
# The service's web page in Chromium (headless, through chromedriver).
LUMENO_SCREENSHOT_DIR="$ROOT/docs/screenshots" "$BUILD_DIR/bin/web_page_tests" --gtest_filter='WebPage.Screenshots'
ls -l "$ROOT/docs/screenshots"/web-*.png "$ROOT/docs/screenshots"/main-*.png "$ROOT/docs/screenshots"/editor-*.png "$ROOT/docs/screenshots"/find-sign.png \
  "$ROOT/docs/screenshots"/preview.png "$ROOT/docs/screenshots"/lumeno-de.png "$ROOT/docs/screenshots"/menu-*.png
