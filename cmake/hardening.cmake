# On Windows, MinGW-w64's hardening, which the static Qt and PortAudio are
# built with too.
if(MINGW)
  include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-hardening.cmake)
  # C and C++ only: windres, which compiles the resources, takes none of them.
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${ORVANE_MINGW_HARDENING_COMPILE_FLAGS}>")
  # ld 2.40 sets ASLR (with high entropy) and DEP by itself; named here so
  # that a toolchain of another default cannot drop them unseen.
  add_link_options(-Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
  list(JOIN ORVANE_MINGW_HARDENING_COMPILE_FLAGS " " flags)
  message(STATUS "Hardening: compiling with ${flags}")
  return()
endif()

# Debian's hardening for every target: what dpkg-buildflags adds for
# DEB_BUILD_MAINT_OPTIONS=hardening=+all, taken from it as the difference
# from hardening=-all, so that its base flags (-g -O2, the build directory's
# -ffile-prefix-map) and any DEB_*FLAGS settings of the machine stay out,
# and the build type's optimisation stays in charge.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(FATAL_ERROR "ORVANE_HARDENING takes its flags from dpkg-buildflags (Debian's dpkg-dev)")
endif()

function(orvane_dpkg_buildflags features flag result)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=${features}
      ${DPKG_BUILDFLAGS} --get ${flag}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${result} ${flags} PARENT_SCOPE)
endfunction()

# A function, so that its variables stay its own; the options it adds are the
# directory's.
function(orvane_add_hardening)
  foreach(flag CPPFLAGS CXXFLAGS LDFLAGS)
    orvane_dpkg_buildflags(+all ${flag} hardened)
    orvane_dpkg_buildflags(-all ${flag} plain)
    if(plain)
      list(REMOVE_ITEM hardened ${plain})
    endif()
    set(orvane_hardening_${flag} ${hardened})
  endforeach()
  # dpkg-buildflags only adds these from Debian 13's dpkg on; GCC 12 has them.
  list(APPEND orvane_hardening_CXXFLAGS -fstack-clash-protection -fcf-protection)
  # Debian 12's glibc start files (Scrt1.o, crti.o, crtn.o) carry no IBT or
  # SHSTK property, so ld would drop the mark that every object compiled here
  # carries; -z ibt and -z shstk keep it. Their code calls and returns as a
  # shadow stack expects; their _init and _fini lack the landing pads that
  # indirect branch tracking asks for, which Linux does not enforce in programs.
  list(APPEND orvane_hardening_LDFLAGS -Wl,-z,ibt -Wl,-z,shstk)
  add_compile_options(${orvane_hardening_CPPFLAGS} ${orvane_hardening_CXXFLAGS})
  add_link_options(${orvane_hardening_LDFLAGS})
  list(JOIN orvane_hardening_CPPFLAGS " " cppflags)
  list(JOIN orvane_hardening_CXXFLAGS " " cxxflags)
  list(JOIN orvane_hardening_LDFLAGS " " ldflags)
  message(STATUS "Hardening: compiling with ${cppflags} ${cxxflags}, linking with ${ldflags}")
endfunction()
orvane_add_hardening()
