lumo_add_test(tst_viewer_session_texts ${CMAKE_CURRENT_LIST_DIR}/tst_viewer_session_texts.cpp LABEL unit)
