lumo_add_test(tst_dashboard_store ${CMAKE_CURRENT_LIST_DIR}/tst_dashboard_store.cpp)
lumo_add_test(tst_dashboard_page ${CMAKE_CURRENT_LIST_DIR}/tst_dashboard_page.cpp LABEL widget)
