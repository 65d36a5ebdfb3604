lumo_add_test(tst_x11_error_trap ${CMAKE_CURRENT_LIST_DIR}/tst_x11_error_trap.cpp LABEL e2e)
