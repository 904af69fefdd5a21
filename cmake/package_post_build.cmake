# Run by CPack once it has made a generator's packages: makes them the same
# bytes in every build of one commit, and lists them in SHA256SUMS.
execute_process(COMMAND bash
  "${CPACK_QUENNWICK_SOURCE_DIR}/tools/normalize-packages.sh"
  "${CPACK_QUENNWICK_SOURCE_DIR}" "${CPACK_PACKAGE_DIRECTORY}"
  ${CPACK_PACKAGE_FILES}
  COMMAND_ERROR_IS_FATAL ANY)
