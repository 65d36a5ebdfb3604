lumo_add_test(tst_ad_slot ${CMAKE_CURRENT_LIST_DIR}/tst_ad_slot.cpp LABEL widget)
