lumo_add_test(tst_main_shell ${CMAKE_CURRENT_LIST_DIR}/tst_main_shell.cpp LABEL widget)
