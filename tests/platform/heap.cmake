lumo_add_test(tst_heap_arenas ${CMAKE_CURRENT_LIST_DIR}/tst_heap_arenas.cpp)
target_sources(tst_heap_arenas PRIVATE ${LUMO_PREINIT_SOURCES})
