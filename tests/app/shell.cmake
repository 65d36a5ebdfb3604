lumo_add_test(tst_root_app ${CMAKE_CURRENT_LIST_DIR}/tst_root_app.cpp LABEL widget)
lumo_add_test(tst_splash_screen ${CMAKE_CURRENT_LIST_DIR}/tst_splash_screen.cpp)
lumo_add_test(tst_window_frame ${CMAKE_CURRENT_LIST_DIR}/tst_window_frame.cpp LABEL widget)
lumo_add_test(tst_animated_switcher ${CMAKE_CURRENT_LIST_DIR}/tst_animated_switcher.cpp LABEL widget)
