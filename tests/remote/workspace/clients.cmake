lumo_add_test(tst_saved_clients ${CMAKE_CURRENT_LIST_DIR}/tst_saved_clients.cpp)
lumo_add_test(tst_saved_clients_section ${CMAKE_CURRENT_LIST_DIR}/tst_saved_clients_section.cpp LABEL widget)
lumo_add_test(tst_device_lookup ${CMAKE_CURRENT_LIST_DIR}/tst_device_lookup.cpp LABEL widget)
