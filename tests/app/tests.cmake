lumo_add_test(tst_bootstrap ${CMAKE_CURRENT_LIST_DIR}/tst_bootstrap.cpp LABEL widget)
lumo_add_test(tst_service_locator ${CMAKE_CURRENT_LIST_DIR}/tst_service_locator.cpp)
