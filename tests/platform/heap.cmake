lumo_add_test(tst_heap_arenas ${CMAKE_CURRENT_LIST_DIR}/tst_heap_arenas.cpp)
