if(TARGET lumeno_services_gui)
  lumeno_add_test(services_gui_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/test_gui_app_env.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_gui_dbmodule.cpp
    LIBS lumeno_services_gui)
endif()
