lumo_add_test(tst_auth_api ${CMAKE_CURRENT_LIST_DIR}/tst_auth_api.cpp)
lumo_add_test(tst_account_rules ${CMAKE_CURRENT_LIST_DIR}/tst_account_rules.cpp)
lumo_add_test(tst_account_store ${CMAKE_CURRENT_LIST_DIR}/tst_account_store.cpp)
