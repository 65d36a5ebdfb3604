lumo_add_test(tst_desktop_capturer ${CMAKE_CURRENT_LIST_DIR}/tst_desktop_capturer.cpp)
