# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers shared by the end-to-end tests and the whole-process benchmarks: child processes, a
# private X session, private sound servers and what a real server's output is checked with.
# Included from both places; defined once.
if(NOT TARGET eumgam_e2e_support)
  find_package(Threads REQUIRED)
  add_library(eumgam_e2e_support STATIC
    ${CMAKE_CURRENT_LIST_DIR}/NoteAnalysis.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Process.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SoundServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XSession.cpp
  )
  target_include_directories(eumgam_e2e_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(eumgam_e2e_support PUBLIC Threads::Threads)

  # The same private session around any command (X server, window manager, optionally a sound
  # server): bench/startup.sh and bench/soak.sh run in it.
  add_executable(e2e_session ${CMAKE_CURRENT_LIST_DIR}/SessionMain.cpp)
  target_link_libraries(e2e_session PRIVATE eumgam_e2e_support)
endif()
