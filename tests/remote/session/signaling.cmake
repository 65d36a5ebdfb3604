lumo_add_test(tst_signaling_url ${CMAKE_CURRENT_LIST_DIR}/tst_signaling_url.cpp)
lumo_add_test(tst_signaling_messages ${CMAKE_CURRENT_LIST_DIR}/tst_signaling_messages.cpp)
lumo_add_test(tst_signaling_channel ${CMAKE_CURRENT_LIST_DIR}/tst_signaling_channel.cpp)
