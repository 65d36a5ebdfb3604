lumo_add_test(tst_window_frame_wm ${CMAKE_CURRENT_LIST_DIR}/tst_window_frame_wm.cpp LABEL e2e)
