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
  execute_process(COMMAND bash "${CPACK_QUENNWICK_SOURCE_DIR}/tools/sign-exe.sh"
    ${staged_exe} COMMAND_ERROR_IS_FATAL ANY)
endif()
