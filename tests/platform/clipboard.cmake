lumo_add_test(tst_qt_text_clipboard ${CMAKE_CURRENT_LIST_DIR}/tst_qt_text_clipboard.cpp LABEL e2e)
