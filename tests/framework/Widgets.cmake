lumeno_add_test(framework_gui_tests
  SOURCES
    ${LUMENO_QT_TEST_APP}
    ${CMAKE_CURRENT_LIST_DIR}/test_gui_window_routines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_gui_base_forms.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_gui_status_bar_updater.cpp
  LIBS lumeno_framework_gui)
target_compile_definitions(framework_gui_tests PRIVATE LUMENO_TEST_PROJECT_VERSION="${PROJECT_VERSION}")
