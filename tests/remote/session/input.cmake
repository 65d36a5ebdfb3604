lumo_add_test(tst_input_injector ${CMAKE_CURRENT_LIST_DIR}/tst_input_injector.cpp)
lumo_add_test(tst_host_input_channel ${CMAKE_CURRENT_LIST_DIR}/tst_host_input_channel.cpp)
