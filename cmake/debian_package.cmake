# What the Debian package takes beyond `cmake --install`.

# The program is stripped as dh_strip strips one: no symbols and no compiler's
# .comment, but the build-id note, which names the build that a core dump
# came from. There is no debug package: the symbols are a build tree's.
set(CPACK_STRIP_FILES ON)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:orvane>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

# Debian's changelog, written from CHANGELOG.md, and the manual page,
# compressed as dh_compress compresses: gzip -9 with no name or time in it,
# so that the same sources give the same bytes.
find_program(SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT changelog.gz
  COMMAND ${SYSTEM_PYTHON3} ${PROJECT_SOURCE_DIR}/scripts/debian-changelog.py
    ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CPACK_PACKAGE_NAME} ${PROJECT_VERSION}
    ${CPACK_PACKAGE_CONTACT} changelog
  COMMAND ${GZIP} -9nf changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/scripts/debian-changelog.py
  VERBATIM)
configure_file(assets/orvane.1.in orvane.1 @ONLY)
add_custom_command(OUTPUT orvane.1.gz
  COMMAND ${GZIP} -9nkf orvane.1
  DEPENDS ${PROJECT_BINARY_DIR}/orvane.1
  VERBATIM)
add_custom_target(orvane_package_documents ALL DEPENDS changelog.gz orvane.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_BINARY_DIR}/orvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
