lumo_add_test(tst_ad_registry ${CMAKE_CURRENT_LIST_DIR}/tst_ad_registry.cpp)
