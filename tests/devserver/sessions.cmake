lumo_add_test(tst_session_routes ${CMAKE_CURRENT_LIST_DIR}/tst_session_routes.cpp)
