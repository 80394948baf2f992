# The hardening that GCC 12 and MinGW-w64 10 give a 64-bit Windows program,
# for orvane's own code (cmake/hardening.cmake) and for the static Qt and
# PortAudio it links (scripts/windows/build-libraries.sh, which runs this
# file with cmake -P to read them). What the toolchain cannot give is in
# docs/windows.md.
#
# -fstack-protector-strong checks a canary before returning from every
# function with a local array or a local whose address is taken; a link
# that names it brings in GCC's libssp, static with -static. MinGW-w64's
# string.h and stdio.h check the fortified calls whose destination size the
# compiler knows (_FORTIFY_SOURCE, __MINGW_FORTIFY_LEVEL), their __*_chk
# functions coming from libssp too.
set(ORVANE_MINGW_HARDENING_COMPILE_FLAGS -fstack-protector-strong -D_FORTIFY_SOURCE=2)

if(CMAKE_SCRIPT_MODE_FILE)
  list(JOIN ORVANE_MINGW_HARDENING_COMPILE_FLAGS " " flags)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${flags}")
endif()
