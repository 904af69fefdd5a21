# add_scenario_tests(PREFIX THIRD_OCTET RUNNER_COMMAND...)
# One CTest test per scenario file, named PREFIX.<file name>, each on a
# loopback address of its own from 127.0.THIRD_OCTET.1 on, since the device
# port is fixed. RUNNER_COMMAND is the runner with every argument but the
# address and the scenario.
function(add_scenario_tests prefix third_octet)
  file(GLOB scenario_files CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/scenarios/*.scenario)
  list(SORT scenario_files)
  set(index 0)
  foreach(scenario_file IN LISTS scenario_files)
    get_filename_component(scenario_name ${scenario_file} NAME_WE)
    math(EXPR octet "${third_octet} + ${index} / 250")
    math(EXPR last_octet "1 + ${index} % 250")
    add_test(NAME ${prefix}.${scenario_name}
      COMMAND ${ARGN} --address 127.0.${octet}.${last_octet} ${scenario_file})
    set_tests_properties(${prefix}.${scenario_name} PROPERTIES
      LABELS ${prefix} TIMEOUT 120)
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()
