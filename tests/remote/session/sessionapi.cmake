lumo_add_test(tst_remote_session_api ${CMAKE_CURRENT_LIST_DIR}/tst_remote_session_api.cpp)
lumo_add_test(tst_host_key ${CMAKE_CURRENT_LIST_DIR}/tst_host_key.cpp)
lumo_add_test(tst_session_settings ${CMAKE_CURRENT_LIST_DIR}/tst_session_settings.cpp)
lumo_add_test(tst_sender_parameters ${CMAKE_CURRENT_LIST_DIR}/tst_sender_parameters.cpp)
