lumo_add_test(tst_shell_focus ${CMAKE_CURRENT_LIST_DIR}/tst_shell_focus.cpp LABEL widget)
