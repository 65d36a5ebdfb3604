lumo_add_test(tst_rate_controller ${CMAKE_CURRENT_LIST_DIR}/tst_rate_controller.cpp LABEL unit)
lumo_add_test(tst_rate_adaptation ${CMAKE_CURRENT_LIST_DIR}/tst_rate_adaptation.cpp LABEL rtc)
