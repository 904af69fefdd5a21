# quennwick_add_program(NAME PLATFORM system|fake|none SOURCES FILE...)
# Every program of the project is made here: an executable built with the
# project's warnings (quennwick_defaults) and, for one that links the
# tool's layers, the platform implementation that they call, its
# QUENNWICK_PLATFORM: the system's calls (system) or the unit tests'
# scripted device (fake). A program that links the layers with none named
# would fail to link with bare undefined references; `none` is for
# programs that do not link them.
function(quennwick_add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 program "" "PLATFORM" "SOURCES")
  if(NOT program_PLATFORM MATCHES "^(system|fake|none)$")
    message(FATAL_ERROR
      "quennwick_add_program(${name}): PLATFORM must be system, fake or none")
  endif()
  add_executable(${name} ${program_SOURCES})
  target_link_libraries(${name} PRIVATE quennwick_defaults)
  if(program_PLATFORM STREQUAL system)
    set_target_properties(${name} PROPERTIES
      QUENNWICK_PLATFORM quennwick_platform_system)
  elseif(program_PLATFORM STREQUAL fake)
    set_target_properties(${name} PROPERTIES
      QUENNWICK_PLATFORM quennwick_fake_platform)
  endif()
endfunction()
