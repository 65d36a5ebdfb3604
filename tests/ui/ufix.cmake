lumo_add_test(tst_info_dialog ${CMAKE_CURRENT_LIST_DIR}/tst_info_dialog.cpp LABEL widget)
