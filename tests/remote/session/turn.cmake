# Needs coturn's turnserver; skips without it.
lumo_add_test(tst_turn_relay ${CMAKE_CURRENT_LIST_DIR}/tst_turn_relay.cpp LABEL rtc)
