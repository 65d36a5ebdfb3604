lumo_add_test(tst_qt_file_dialogs ${CMAKE_CURRENT_LIST_DIR}/tst_qt_file_dialogs.cpp LABEL widget)
