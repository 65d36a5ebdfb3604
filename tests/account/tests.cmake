lumo_add_test(tst_auth_api ${CMAKE_CURRENT_LIST_DIR}/tst_auth_api.cpp)
lumo_add_test(tst_account_rules ${CMAKE_CURRENT_LIST_DIR}/tst_account_rules.cpp)
lumo_add_test(tst_account_store ${CMAKE_CURRENT_LIST_DIR}/tst_account_store.cpp)
lumo_add_test(tst_account_pages ${CMAKE_CURRENT_LIST_DIR}/tst_account_pages.cpp LABEL widget)
# Under Xvfb against the real desktop secret service (a private D-Bus session and keyring): built like
# every test, run through the keyring wrapper.
add_executable(tst_account_e2e ${CMAKE_CURRENT_LIST_DIR}/tst_account_e2e.cpp)
target_link_libraries(tst_account_e2e PRIVATE lumo_test_support)
set_property(TARGET tst_account_e2e APPEND PROPERTY LINK_DEPENDS ${LUMO_TEST_RUNTIME_FILES})
if(LUMO_PCH)
  target_precompile_headers(tst_account_e2e REUSE_FROM lumo_test_support)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/tst_account_e2e_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endif()
add_test(NAME tst_account_e2e
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-secret-service.sh" $<TARGET_FILE:tst_account_e2e>)
set_tests_properties(tst_account_e2e PROPERTIES LABELS e2e ENVIRONMENT "QTEST_DISABLE_STACK_DUMP=1" TIMEOUT 180)
