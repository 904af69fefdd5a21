# Run by CPack once the files of a package are staged, before it packs
# them. The programs lose their .comment and .note sections (compiler
# names, which lintian counts as unneeded), as Debian's own packaging
# strips them. On Windows, Quennwick.exe is signed with Authenticode when
# a certificate and its key are given (tools/sign-exe.sh says how).
file(GLOB_RECURSE staged_programs LIST_DIRECTORIES false
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*"
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/bin/*")
foreach(program IN LISTS staged_programs)
  execute_process(COMMAND "${CPACK_QUENNWICK_STRIP}"
    --remove-section=.comment --remove-section=.note "${program}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(GLOB_RECURSE staged_exe LIST_DIRECTORIES false
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*Quennwick.exe")
if(staged_exe AND DEFINED ENV{QUENNWICK_SIGN_CERT})
  # Relative paths in QUENNWICK_SIGN_* are the user's, from the directory
  # cpack was run in: cpack's own, or the project's root when cpack
  # --preset moved from there to the build directory, which only a shell's
  # PWD tells from cpack run in the build directory itself.
  file(REAL_PATH . cwd)
  file(REAL_PATH "$ENV{PWD}" shell_dir)
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 binary_dir)
  file(REAL_PATH "${binary_dir}" binary_dir)
  set(caller_dir "${cwd}")
  if(cwd STREQUAL binary_dir AND NOT shell_dir STREQUAL binary_dir)
    set(caller_dir "${CPACK_QUENNWICK_SOURCE_DIR}")
  endif()
  execute_process(COMMAND bash "${CPACK_QUENNWICK_SOURCE_DIR}/tools/sign-exe.sh"
    ${staged_exe} WORKING_DIRECTORY "${caller_dir}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Quennwick.exe is not signed, so no package is made")
  endif()
endif()
