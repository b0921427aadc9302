# The MSI package and registration-free use under Wine (packaging.sh), each test in its own
# prefix, so that they run beside the other Wine tests.
add_executable(korvan-regfree-client RegFreeClient.cpp)
add_dependencies(korvan-regfree-client korvan-server)
target_link_libraries(korvan-regfree-client PRIVATE korvan-wine-support)
target_link_options(korvan-regfree-client PRIVATE -municode -static)
set(application korvan-regfree-client)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/Application.manifest.in
    ${CMAKE_CURRENT_BINARY_DIR}/korvan-regfree-client.exe.manifest @ONLY)

# ctest's environment is a ;-list: the files beside the DLLs are passed as a :-list, as PATH is.
string(REPLACE ";" ":" windows_files "${KORVAN_PACKAGE_FILES}")
function(korvan_packaging_test name)
    add_test(NAME packaging.${name} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/packaging.sh ${name})
    set_tests_properties(packaging.${name} PROPERTIES TIMEOUT 600 ENVIRONMENT
        "KORVAN_PREFIX=${CMAKE_CURRENT_BINARY_DIR}/packaging-${name}/prefix;KORVAN_WORK=${CMAKE_CURRENT_BINARY_DIR}/packaging-${name}/work;KORVAN_MSI=${KORVAN_MSI};KORVAN_WXS=${KORVAN_WXS};KORVAN_WIXL=${KORVAN_WIXL};KORVAN_PLATFORM=${KORVAN_PLATFORM};KORVAN_DLL=$<TARGET_FILE:korvan-server>;KORVAN_MANIFEST=${PROJECT_BINARY_DIR}/KORVAN.X.manifest;KORVAN_X86_DLL=${KORVAN_X86_DLL};KORVAN_CLIENTS=${CMAKE_CURRENT_BINARY_DIR};KORVAN_SOURCE=${PROJECT_SOURCE_DIR};KORVAN_FILES=${windows_files};KORVAN_VERSION=${PROJECT_VERSION};KORVAN_RELEASE=${KORVAN_RELEASE};KORVAN_CHECK=${PROJECT_BINARY_DIR}/korvan-check.vbs")
endfunction()
korvan_packaging_test(regfree)
if(KORVAN_MSI)
    korvan_packaging_test(msi)
    korvan_packaging_test(upgrade)
    korvan_packaging_test(check)
endif()
