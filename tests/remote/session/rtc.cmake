# Its logging test starts a peer connection that gathers ICE candidates.
lumo_add_test(tst_rtc_configuration ${CMAKE_CURRENT_LIST_DIR}/tst_rtc_configuration.cpp LABEL rtc)
lumo_add_test(tst_peer_connection ${CMAKE_CURRENT_LIST_DIR}/tst_peer_connection.cpp LABEL rtc)
lumo_add_test(tst_peer_link ${CMAKE_CURRENT_LIST_DIR}/tst_peer_link.cpp LABEL rtc)
