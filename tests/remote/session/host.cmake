lumo_add_test(tst_host_session ${CMAKE_CURRENT_LIST_DIR}/tst_host_session.cpp LABEL rtc)
lumo_add_test(tst_host_admission ${CMAKE_CURRENT_LIST_DIR}/tst_host_admission.cpp LABEL unit)
# Enters a network namespace of its own (as root) and silences the media path on its loopback.
lumo_add_test(tst_host_dead_path ${CMAKE_CURRENT_LIST_DIR}/tst_host_dead_path.cpp LABEL rtc)
# Its live viewers stay idle for longer than any silence the host may take for a loss.
set_tests_properties(tst_host_dead_path PROPERTIES TIMEOUT 300)
