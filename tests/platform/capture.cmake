lumo_add_test(tst_x11_capture_backend ${CMAKE_CURRENT_LIST_DIR}/tst_x11_capture_backend.cpp LABEL e2e)
