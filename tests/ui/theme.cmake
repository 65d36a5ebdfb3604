lumo_add_test(tst_theme ${CMAKE_CURRENT_LIST_DIR}/tst_theme.cpp)
lumo_add_test(tst_animation_curves ${CMAKE_CURRENT_LIST_DIR}/tst_animation_curves.cpp)
