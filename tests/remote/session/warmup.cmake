# Loads the engine's plugins and runs one small frame through an encoder: no network.
lumo_add_test(tst_engine_warmup ${CMAKE_CURRENT_LIST_DIR}/tst_engine_warmup.cpp LABEL unit)
