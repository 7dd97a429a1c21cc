# Sources and pictures of the start-up sequence, splash, help, file dialog and messages.
list(APPEND VAREK_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/module1.cpp ${CMAKE_CURRENT_LIST_DIR}/module1.h
  ${CMAKE_CURRENT_LIST_DIR}/fpage.cpp ${CMAKE_CURRENT_LIST_DIR}/fpage.h
  ${CMAKE_CURRENT_LIST_DIR}/form_help.cpp ${CMAKE_CURRENT_LIST_DIR}/form_help.h
  ${CMAKE_CURRENT_LIST_DIR}/common_dialog.cpp ${CMAKE_CURRENT_LIST_DIR}/common_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/message_box.cpp ${CMAKE_CURRENT_LIST_DIR}/message_box.h
)
# Under resources/; they become ":/splash.png" and ":/help_banner.png".
list(APPEND VAREK_PICTURES
  ${PROJECT_SOURCE_DIR}/resources/splash.png
  ${PROJECT_SOURCE_DIR}/resources/help_banner.png)
