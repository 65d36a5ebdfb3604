lumo_add_test(tst_connection_request_dialog ${CMAKE_CURRENT_LIST_DIR}/tst_connection_request_dialog.cpp LABEL widget)
lumo_add_test(tst_host_page ${CMAKE_CURRENT_LIST_DIR}/tst_host_page.cpp LABEL widget)
