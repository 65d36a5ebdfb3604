lumo_add_test(tst_overlay_modality ${CMAKE_CURRENT_LIST_DIR}/tst_overlay_modality.cpp LABEL widget)
