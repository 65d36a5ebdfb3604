lumo_add_test(tst_dev_server ${CMAKE_CURRENT_LIST_DIR}/tst_dev_server.cpp)
