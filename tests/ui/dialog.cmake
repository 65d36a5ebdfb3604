lumo_add_test(tst_buttons ${CMAKE_CURRENT_LIST_DIR}/tst_buttons.cpp LABEL widget)
lumo_add_test(tst_confirm_dialog ${CMAKE_CURRENT_LIST_DIR}/tst_confirm_dialog.cpp LABEL widget)
