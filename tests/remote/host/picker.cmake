lumo_add_test(tst_capture_source_picker ${CMAKE_CURRENT_LIST_DIR}/tst_capture_source_picker.cpp LABEL widget)
lumo_add_test(tst_capture_source_list ${CMAKE_CURRENT_LIST_DIR}/tst_capture_source_list.cpp LABEL unit)
