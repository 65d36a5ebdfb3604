lumo_add_test(tst_x11_user32_input ${CMAKE_CURRENT_LIST_DIR}/tst_x11_user32_input.cpp LABEL e2e)
