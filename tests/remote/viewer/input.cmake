lumo_add_test(tst_viewer_input ${CMAKE_CURRENT_LIST_DIR}/tst_viewer_input.cpp)
