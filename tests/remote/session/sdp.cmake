lumo_add_test(tst_sdp_edit ${CMAKE_CURRENT_LIST_DIR}/tst_sdp_edit.cpp LABEL unit)
