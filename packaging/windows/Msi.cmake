# Builds one MSI package with wixl: cmake -DWIXL= -DMSIBUILD= -DWXS= -DMSI= -DPLATFORM= -DLIBID=
# -DSUBJECT= -DTEMPLATE= -DSOURCES="64=dll;32=dll" -DFILES="file;file" [-DFAKETIME=] -P
# Msi.cmake. The WXS names each DLL as $(var.KORVAN<bits>), each of the other files by its name. wixl gives every package a random package code; the code is set
# here from the package's content, so that the same content always has the same code and other
# content another. With SOURCE_DATE_EPOCH set, wixl runs at that time (through faketime) and the
# DLLs are packed with that time, so that the package repeats to the byte.
set(content "")
file(SHA256 ${WXS} hash)
string(APPEND content ${hash})
get_filename_component(stage ${MSI} DIRECTORY)
set(stage ${stage}/msi-stage)
file(REMOVE_RECURSE ${stage})
set(defines)
foreach(source IN LISTS SOURCES)
    string(REGEX MATCH "^([0-9]+)=(.*)$" _ "${source}")
    set(bits ${CMAKE_MATCH_1})
    file(SHA256 ${CMAKE_MATCH_2} hash)
    string(APPEND content ${hash})
    # wixl takes sources relative to the folder it runs in.
    file(MAKE_DIRECTORY ${stage}/${bits})
    file(COPY_FILE ${CMAKE_MATCH_2} ${stage}/${bits}/KORVAN.dll)
    list(APPEND defines -D KORVAN${bits}=${bits}/KORVAN.dll)
endforeach()
foreach(file IN LISTS FILES)
    file(SHA256 ${file} hash)
    string(APPEND content ${hash})
    get_filename_component(name ${file} NAME)
    file(COPY_FILE ${file} ${stage}/${name})
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/Registration.cmake)
set(KORVAN_LIBID ${LIBID})
korvan_package_guid(package_code KORVAN "MSI package ${content}")

set(launcher)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    file(GLOB_RECURSE staged ${stage}/*)
    execute_process(COMMAND touch -d "@$ENV{SOURCE_DATE_EPOCH}" ${staged} COMMAND_ERROR_IS_FATAL ANY)
    if(FAKETIME)
        string(TIMESTAMP time "%Y-%m-%d %H:%M:%S" UTC)
        set(launcher ${CMAKE_COMMAND} -E env TZ=UTC ${FAKETIME} -f "@${time}")
    else()
        message(WARNING "SOURCE_DATE_EPOCH is set but faketime is not installed: the package holds the build time")
    endif()
endif()
execute_process(COMMAND ${launcher} ${WIXL} -a ${PLATFORM} ${defines} -o ${MSI} ${WXS}
    WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${launcher} ${MSIBUILD} ${MSI} -s "${SUBJECT}" korvan "${TEMPLATE}" "${package_code}"
    COMMAND_ERROR_IS_FATAL ANY)
