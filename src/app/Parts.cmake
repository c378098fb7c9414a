# Window parts of the main window that can be built and tested on their own.
set(APP_PARTS_SOURCES
  PixelCanvas.cpp
  PixelEditor.cpp
  PreviewWindow.cpp
)
list(TRANSFORM APP_PARTS_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_library(lumeno_app_parts STATIC ${APP_PARTS_SOURCES})
set_target_properties(lumeno_app_parts PROPERTIES AUTOMOC ON)
target_include_directories(lumeno_app_parts PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(lumeno_app_parts PUBLIC lumeno_preview lumeno_render lumeno_model lumeno_framework_gui lumeno_common
                      Qt6::Widgets)
