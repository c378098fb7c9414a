# Window routines, base windows and the hint window (need Qt Widgets).
set(FRAMEWORK_GUI_SOURCES
  Common_GlobalsWidgets.cpp
  ImageList.cpp
  GlyphButton.cpp
  Base_Form1.cpp
  Base_FormMain.cpp
  HintWindow.cpp
  StatusBarUpdater.cpp
)
list(TRANSFORM FRAMEWORK_GUI_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_library(lumeno_framework_gui STATIC ${FRAMEWORK_GUI_SOURCES})
set_target_properties(lumeno_framework_gui PROPERTIES AUTOMOC ON)
target_include_directories(lumeno_framework_gui PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(lumeno_framework_gui PUBLIC lumeno_common Qt6::Widgets)
