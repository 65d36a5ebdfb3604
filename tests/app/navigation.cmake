lumo_add_test(tst_shell_navigation ${CMAKE_CURRENT_LIST_DIR}/tst_shell_navigation.cpp LABEL widget)
