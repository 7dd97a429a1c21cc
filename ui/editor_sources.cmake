# Sources and pictures of the editor window Form1.
list(APPEND VAREK_UI_SOURCES)
