lumo_add_test(tst_rate_controller ${CMAKE_CURRENT_LIST_DIR}/tst_rate_controller.cpp LABEL unit)
