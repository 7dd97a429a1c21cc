# Sources and pictures of the start-up sequence, splash, help, file dialog and messages.
list(APPEND VAREK_UI_SOURCES)
