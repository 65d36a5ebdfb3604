lumo_add_test(tst_viewer_session ${CMAKE_CURRENT_LIST_DIR}/tst_viewer_session.cpp LABEL rtc)
