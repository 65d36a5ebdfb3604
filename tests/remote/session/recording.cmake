# Recording in the engine: the WebM branch on a local picture and on a real peer's picture.
lumo_add_test(tst_media_recorder ${CMAKE_CURRENT_LIST_DIR}/tst_media_recorder.cpp LABEL unit)
lumo_add_test(tst_recording_rtc ${CMAKE_CURRENT_LIST_DIR}/tst_recording_rtc.cpp LABEL rtc)
