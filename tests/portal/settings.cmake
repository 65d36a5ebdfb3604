lumo_add_test(tst_feedback_dialog ${CMAKE_CURRENT_LIST_DIR}/tst_feedback_dialog.cpp LABEL widget)
lumo_add_test(tst_general_settings_page ${CMAKE_CURRENT_LIST_DIR}/tst_general_settings_page.cpp LABEL widget)
