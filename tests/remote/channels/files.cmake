lumo_add_test(tst_file_transfer_frames ${CMAKE_CURRENT_LIST_DIR}/tst_file_transfer_frames.cpp LABEL unit)
lumo_add_test(tst_file_transfer ${CMAKE_CURRENT_LIST_DIR}/tst_file_transfer.cpp LABEL rtc)
lumo_add_test(tst_session_channels ${CMAKE_CURRENT_LIST_DIR}/tst_session_channels.cpp LABEL rtc)
