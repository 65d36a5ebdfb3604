lumo_add_test(tst_host_share ${CMAKE_CURRENT_LIST_DIR}/tst_host_share.cpp LABEL e2e-rtc)
