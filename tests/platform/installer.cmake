lumo_add_test(tst_installer_shell ${CMAKE_CURRENT_LIST_DIR}/tst_installer_shell.cpp)
