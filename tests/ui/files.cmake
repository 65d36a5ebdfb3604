lumo_add_test(tst_incoming_file_dialog ${CMAKE_CURRENT_LIST_DIR}/tst_incoming_file_dialog.cpp LABEL widget)
