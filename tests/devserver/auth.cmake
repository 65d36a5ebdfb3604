lumo_add_test(tst_auth_routes ${CMAKE_CURRENT_LIST_DIR}/tst_auth_routes.cpp)
