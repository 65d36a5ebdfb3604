lumo_add_test(tst_flow_layout ${CMAKE_CURRENT_LIST_DIR}/tst_flow_layout.cpp LABEL widget)
