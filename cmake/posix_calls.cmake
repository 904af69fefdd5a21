# The POSIX layer needs calls that not every C library has: glibc has the
# spawn actions since 2.34. Without them the build would fail deep in
# platform/posix/process.cpp; here it stops at once, naming what is missing.
include(CheckCXXSymbolExists)

function(quennwick_check_posix_calls)
  set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE)
  set(CMAKE_REQUIRED_QUIET ON)
  set(missing "")
  foreach(check IN ITEMS
      "posix_spawn_file_actions_addchdir_np|spawn.h"
      "posix_spawn_file_actions_addclosefrom_np|spawn.h"
      "sigwaitinfo|signal.h"
      "sigtimedwait|signal.h"
      "signalfd|sys/signalfd.h")
    string(REPLACE "|" ";" check "${check}")
    list(GET check 0 call)
    list(GET check 1 header)
    string(MAKE_C_IDENTIFIER "QUENNWICK_HAS_${call}" result)
    check_cxx_symbol_exists(${call} ${header} ${result})
    if(NOT ${result})
      list(APPEND missing "${call} (${header})")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "This C library lacks what the POSIX platform layer "
      "calls: ${missing}. They come with glibc 2.34 or later (Debian 12 has "
      "2.36).")
  endif()
endfunction()
