# Sources and pictures of the editor window Form1.
list(APPEND VAREK_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/editor_look.h
  ${CMAKE_CURRENT_LIST_DIR}/editor_widgets.cpp ${CMAKE_CURRENT_LIST_DIR}/editor_widgets.h
  ${CMAKE_CURRENT_LIST_DIR}/form1.h
  ${CMAKE_CURRENT_LIST_DIR}/form1_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form1_editing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form1_transfer.cpp
  # Owned by the shell; listed here so the window links before the shell lands.
  ${CMAKE_CURRENT_LIST_DIR}/form1_commands.cpp
)
# Under resources/; they become ":/logo.png" and ":/icon.png".
list(APPEND VAREK_PICTURES ${PROJECT_SOURCE_DIR}/resources/logo.png ${PROJECT_SOURCE_DIR}/resources/icon.png)
