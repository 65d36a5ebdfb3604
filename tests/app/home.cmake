lumo_add_test(tst_home_page ${CMAKE_CURRENT_LIST_DIR}/tst_home_page.cpp LABEL widget)
