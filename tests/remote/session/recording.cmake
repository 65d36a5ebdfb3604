# Recording: the WebM branch on a local picture, the consent protocol, and both ends of a real session.
lumo_add_test(tst_media_recorder ${CMAKE_CURRENT_LIST_DIR}/tst_media_recorder.cpp LABEL unit)
lumo_add_test(tst_session_recorder ${CMAKE_CURRENT_LIST_DIR}/tst_session_recorder.cpp LABEL unit)
lumo_add_test(tst_recording_rtc ${CMAKE_CURRENT_LIST_DIR}/tst_recording_rtc.cpp LABEL rtc)
lumo_add_test(tst_session_recording ${CMAKE_CURRENT_LIST_DIR}/tst_session_recording.cpp LABEL rtc)
