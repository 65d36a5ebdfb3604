# The real application with a line-command driver on stdin, one per side of the viewer road.
add_executable(lumo-e2e-peer ${CMAKE_CURRENT_LIST_DIR}/peer_driver.cpp ${LUMO_PREINIT_SOURCES})
target_link_libraries(lumo-e2e-peer PRIVATE lumo_test_support)
set_property(TARGET lumo-e2e-peer APPEND PROPERTY LINK_DEPENDS ${LUMO_TEST_RUNTIME_FILES})

lumo_add_test(tst_viewer_road ${CMAKE_CURRENT_LIST_DIR}/tst_viewer_road.cpp LABEL e2e-rtc)
target_compile_definitions(tst_viewer_road PRIVATE LUMO_E2E_PEER_PATH="$<TARGET_FILE:lumo-e2e-peer>")
set_property(TARGET tst_viewer_road APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:lumo-e2e-peer>)
