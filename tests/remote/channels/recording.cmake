# Recording: the consent protocol, and both ends of a real session.
lumo_add_test(tst_session_recorder ${CMAKE_CURRENT_LIST_DIR}/tst_session_recorder.cpp LABEL unit)
lumo_add_test(tst_session_recording ${CMAKE_CURRENT_LIST_DIR}/tst_session_recording.cpp LABEL rtc)
