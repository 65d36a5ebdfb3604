lumo_add_test(tst_app_start ${CMAKE_CURRENT_LIST_DIR}/tst_app_start.cpp LABEL e2e)
