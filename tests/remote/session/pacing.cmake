lumo_add_test(tst_send_pacer ${CMAKE_CURRENT_LIST_DIR}/tst_send_pacer.cpp LABEL unit)
