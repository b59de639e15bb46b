# orvafxp_add_test(name [GUI] [TIMEOUT seconds] SOURCES ... LIBS ...)
# Adds a QtTest executable under CTest with a time limit. Every test runs offscreen;
# GUI only marks the widget tests (they link Qt6::Widgets).
find_package(Qt6 REQUIRED COMPONENTS Test)

function(orvafxp_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${ORVAFXP_ROOT})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORVAFXP_SOURCE_DIR=${ORVAFXP_ROOT}")
endfunction()
