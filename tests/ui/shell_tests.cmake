# The shell: start-up, splash, help, home page, file dialog, messages, Exit; the file
# commands end to end with the real editor; the install files.
varek_add_test(tst_shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_shell.cpp
  LIBS varek_ui)
varek_add_test(tst_commands
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_commands.cpp
  LIBS varek_ui)
