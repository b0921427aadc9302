# pkg-config files: korvan.pc for the static C++ library (the C interface is in it too) and
# korvan-c.pc for the shared C library. The version and description come from project(); the
# prefix is the one installed to, known only at install time (cmake --install --prefix), so each
# file is configured twice: now for everything else, then at install for the prefix.
set(KORVAN_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
set(korvan_pc_files korvan)
if(TARGET korvan-c)
    list(APPEND korvan_pc_files korvan-c)
endif()
foreach(pc IN LISTS korvan_pc_files)
    set(pending ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${pc}.pc.in)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${pending} @ONLY)
    install(CODE "configure_file(\"${pending}\" \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${pc}.pc\" @ONLY)")
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
