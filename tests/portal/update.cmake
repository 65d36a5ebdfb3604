lumo_add_test(tst_update_rules ${CMAKE_CURRENT_LIST_DIR}/tst_update_rules.cpp)
lumo_add_test(tst_desktop_update_service ${CMAKE_CURRENT_LIST_DIR}/tst_desktop_update_service.cpp)
lumo_add_test(tst_update_dialogs ${CMAKE_CURRENT_LIST_DIR}/tst_update_dialogs.cpp LABEL widget)
