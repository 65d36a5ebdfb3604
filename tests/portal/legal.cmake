lumo_add_test(tst_legal_documents ${CMAKE_CURRENT_LIST_DIR}/tst_legal_documents.cpp)
lumo_add_test(tst_legal_footer ${CMAKE_CURRENT_LIST_DIR}/tst_legal_footer.cpp LABEL widget)
