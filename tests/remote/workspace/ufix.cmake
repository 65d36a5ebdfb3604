lumo_add_test(tst_toolbar_icon_button ${CMAKE_CURRENT_LIST_DIR}/tst_toolbar_icon_button.cpp LABEL widget)
