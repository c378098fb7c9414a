if(TARGET lumeno_services_gui)
  lumeno_add_test(services_gui_tests
    SOURCES
      ${LUMENO_QT_TEST_APP}
      ${CMAKE_CURRENT_LIST_DIR}/test_gui_dbmodule.cpp
    LIBS lumeno_services_gui)
endif()

# The issues dialog, and the action bar against the virtual sign.
if(TARGET lumeno_services_gui)
  lumeno_add_test(services_gui_preflight_tests
    SOURCES
      ${LUMENO_QT_TEST_APP}
      ${CMAKE_CURRENT_LIST_DIR}/test_gui_preflight.cpp
    LIBS lumeno_services_gui)
  if(TARGET lumeno-sign)
    lumeno_add_test(services_gui_actions_tests
      SOURCES
        ${LUMENO_QT_TEST_APP}
        ${CMAKE_CURRENT_LIST_DIR}/test_gui_actions.cpp
      LIBS lumeno_services_gui lumeno_test_sign_process lumeno_i18n)
    target_compile_definitions(services_gui_actions_tests PRIVATE LUMENO_SIGN_BIN="$<TARGET_FILE:lumeno-sign>")
    add_dependencies(services_gui_actions_tests lumeno-sign)
  endif()
endif()

# The Find Sign dialog against virtual signs at their line speeds.
if(TARGET lumeno_services_gui AND TARGET lumeno-sign)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  lumeno_add_test(services_gui_find_tests
    SOURCES
      ${LUMENO_QT_TEST_APP}
      ${CMAKE_CURRENT_LIST_DIR}/test_gui_find_sign.cpp
    LIBS lumeno_services_gui lumeno_test_sign_process Qt6::Test)
  target_compile_definitions(services_gui_find_tests PRIVATE LUMENO_SIGN_BIN="$<TARGET_FILE:lumeno-sign>")
  add_dependencies(services_gui_find_tests lumeno-sign)
endif()

# Shared test helpers (scripted message boxes).
foreach(t services_gui_preflight_tests services_gui_actions_tests services_gui_find_tests)
  if(TARGET ${t})
    target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  endif()
endforeach()
