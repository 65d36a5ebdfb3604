lumo_add_test(tst_host_page_state ${CMAKE_CURRENT_LIST_DIR}/tst_host_page_state.cpp LABEL rtc)
