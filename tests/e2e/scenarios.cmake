# add_scenario_tests(PREFIX DIRECTORY [FIXTURE NAME] COMMAND RUNNER_COMMAND...)
# One CTest test per scenario file in DIRECTORY, named PREFIX.<file name>
# and labelled PREFIX, needing the CTest fixture NAME when one is given.
# RUNNER_COMMAND is the runner with every argument but the scenario; the
# runner picks the device's address itself. The directory is read when
# ctest starts, so that files written by the build (the fault sweep's) are
# found too. A scenario that its leg does not run (platform:, or a stop the
# leg cannot send) makes the runner exit with 77, which CTest shows as
# skipped.
function(add_scenario_tests prefix directory)
  cmake_parse_arguments(PARSE_ARGV 2 scenario "" "FIXTURE" "COMMAND")
  set(fixture "")
  if(scenario_FIXTURE)
    set(fixture "FIXTURES_REQUIRED ${scenario_FIXTURE}")
  endif()
  set(command "")
  foreach(word IN LISTS scenario_COMMAND)
    string(APPEND command " [==[${word}]==]")
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${prefix}_scenario_tests.cmake)
  file(GENERATE OUTPUT ${script} CONTENT "\
file(GLOB scenario_files [==[${directory}/*.scenario]==])
list(SORT scenario_files)
foreach(scenario_file IN LISTS scenario_files)
  get_filename_component(scenario_name \${scenario_file} NAME_WE)
  add_test(\"${prefix}.\${scenario_name}\"${command} \${scenario_file})
  set_tests_properties(\"${prefix}.\${scenario_name}\" PROPERTIES
    LABELS ${prefix} TIMEOUT 120 COST 14 SKIP_RETURN_CODE 77 ${fixture})
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
