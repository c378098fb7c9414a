# Services that need Qt Widgets.
set(SERVICES_GUI_SOURCES
  DBModule.cpp        # data module with the button glyph strip
  Preflight_Form.cpp  # the issues dialog
  Actions.cpp         # the action bar
  FindSign_Form.cpp   # the Find Sign dialog (the search is the link's TSignFinder)
  SecureConnection_Form.cpp  # a TLS address's CA, client certificate and key
)

# The glyph strip is drawn at build time by our own generator and built into
# the program as the resource ":/PNG_IDATA" (res/glyphs.png in the source tree
# is a copy of it for looking at).
set(GLYPH_STRIP_DIR ${CMAKE_CURRENT_BINARY_DIR}/res)
set(GLYPH_STRIP ${GLYPH_STRIP_DIR}/glyphs.png)
add_custom_command(
  OUTPUT ${GLYPH_STRIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GLYPH_STRIP_DIR}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:lumeno-glyphgen> ${GLYPH_STRIP}
  DEPENDS lumeno-glyphgen
  COMMENT "Drawing the button glyph strip"
  VERBATIM)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/res/glyphs.qrc ${GLYPH_STRIP_DIR}/glyphs.qrc COPYONLY)
qt6_add_resources(SERVICES_GUI_RESOURCES ${GLYPH_STRIP_DIR}/glyphs.qrc)

list(TRANSFORM SERVICES_GUI_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
add_library(lumeno_services_gui STATIC ${SERVICES_GUI_SOURCES} ${SERVICES_GUI_RESOURCES})
set_target_properties(lumeno_services_gui PROPERTIES AUTOMOC ON)
target_include_directories(lumeno_services_gui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(lumeno_services_gui PUBLIC lumeno_services_core lumeno_framework_gui Qt6::Widgets)
target_link_libraries(lumeno_services_gui PUBLIC lumeno_control lumeno_model lumeno_link)
