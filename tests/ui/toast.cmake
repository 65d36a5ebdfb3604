lumo_add_test(tst_toast_service ${CMAKE_CURRENT_LIST_DIR}/tst_toast_service.cpp LABEL widget)
