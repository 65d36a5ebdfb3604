lumo_add_test(tst_viewer_session_view ${CMAKE_CURRENT_LIST_DIR}/tst_viewer_session_view.cpp LABEL widget)
lumo_add_test(tst_viewer_view_parts ${CMAKE_CURRENT_LIST_DIR}/tst_viewer_view_parts.cpp LABEL widget)
lumo_add_test(tst_video_surface ${CMAKE_CURRENT_LIST_DIR}/tst_video_surface.cpp LABEL widget)
