lumo_add_test(tst_viewer_tabs ${CMAKE_CURRENT_LIST_DIR}/tst_viewer_tabs.cpp)
lumo_add_test(tst_viewer_workspace_page ${CMAKE_CURRENT_LIST_DIR}/tst_viewer_workspace_page.cpp LABEL widget)
lumo_add_test(tst_viewer_workspace ${CMAKE_CURRENT_LIST_DIR}/tst_viewer_workspace.cpp)
