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
