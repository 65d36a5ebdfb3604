lumo_add_test(tst_binary_script ${CMAKE_CURRENT_LIST_DIR}/tst_binary_script.cpp)
