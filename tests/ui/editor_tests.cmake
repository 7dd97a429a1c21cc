# Tests of the editor window Form1: layout, editing, record transfer.
foreach(name tst_form1_layout tst_form1_editing tst_form1_transfer)
  varek_add_test(${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/tst_form1_helpers.h LIBS varek_ui)
endforeach()
