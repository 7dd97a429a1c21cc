# The shell: start-up, splash, help, home page, file dialog, messages, Exit; the file
# commands end to end with the real editor; the install files.
varek_add_test(tst_shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_shell.cpp
  LIBS varek_ui)
varek_add_test(tst_commands
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_commands.cpp
  LIBS varek_ui)

# The files that make VarekLib a desktop program.
set(varek_packaging ${PROJECT_SOURCE_DIR}/packaging)
add_test(NAME desktop_entry_valid
  COMMAND desktop-file-validate ${varek_packaging}/com.varek.VarekLib.desktop)
add_test(NAME metainfo_valid
  COMMAND appstreamcli validate --no-net ${varek_packaging}/com.varek.VarekLib.metainfo.xml)
add_test(NAME install_layout
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
          -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-check
          -P ${varek_packaging}/check_install.cmake)
