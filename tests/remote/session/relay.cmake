lumo_add_test(tst_rtc_relay ${CMAKE_CURRENT_LIST_DIR}/tst_rtc_relay.cpp LABEL rtc)
