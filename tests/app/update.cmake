lumo_add_test(tst_update_wiring ${CMAKE_CURRENT_LIST_DIR}/tst_update_wiring.cpp LABEL widget)
