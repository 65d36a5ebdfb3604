lumo_add_test(tst_clipboard_exchange ${CMAKE_CURRENT_LIST_DIR}/tst_clipboard_exchange.cpp LABEL unit)
lumo_add_test(tst_clipboard_sync ${CMAKE_CURRENT_LIST_DIR}/tst_clipboard_sync.cpp LABEL rtc)
lumo_add_test(tst_clipboard_sessions ${CMAKE_CURRENT_LIST_DIR}/tst_clipboard_sessions.cpp LABEL rtc)
