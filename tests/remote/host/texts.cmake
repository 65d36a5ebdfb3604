lumo_add_test(tst_host_session_texts ${CMAKE_CURRENT_LIST_DIR}/tst_host_session_texts.cpp LABEL unit)
