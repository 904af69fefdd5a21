# add_scenario_tests(PREFIX THIRD_OCTET DIRECTORY RUNNER_COMMAND...)
# One CTest test per scenario file in DIRECTORY, named PREFIX.<file name>
# and labelled PREFIX, each on a loopback address of its own from
# 127.0.THIRD_OCTET.1 on, since the device port is fixed. RUNNER_COMMAND is
# the runner with every argument but the address and the scenario. The
# directory is read when ctest starts, so that files written by the build
# (the fault sweep's) are found too.
function(add_scenario_tests prefix third_octet directory)
  set(command "")
  foreach(word IN LISTS ARGN)
    string(APPEND command " [==[${word}]==]")
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${prefix}_scenario_tests.cmake)
  file(GENERATE OUTPUT ${script} CONTENT "\
file(GLOB scenario_files [==[${directory}/*.scenario]==])
list(SORT scenario_files)
set(index 0)
foreach(scenario_file IN LISTS scenario_files)
  get_filename_component(scenario_name \${scenario_file} NAME_WE)
  math(EXPR octet \"${third_octet} + \${index} / 250\")
  math(EXPR last_octet \"1 + \${index} % 250\")
  add_test(\"${prefix}.\${scenario_name}\"${command}
    --address 127.0.\${octet}.\${last_octet} \${scenario_file})
  set_tests_properties(\"${prefix}.\${scenario_name}\" PROPERTIES
    LABELS ${prefix} TIMEOUT 120)
  math(EXPR index \"\${index} + 1\")
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
