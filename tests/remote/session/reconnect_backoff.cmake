lumo_add_test(tst_reconnect_backoff ${CMAKE_CURRENT_LIST_DIR}/tst_reconnect_backoff.cpp LABEL unit)
