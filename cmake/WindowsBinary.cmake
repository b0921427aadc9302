# What every program and DLL this project builds for Windows is linked with. The oldest Windows it
# runs on, in its header: Windows XP, and for x64 its x64 edition; every function it imports is
# one of that version (tests/wine checks them).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(KORVAN_WINDOWS_VERSION 5.2)
else()
    set(KORVAN_WINDOWS_VERSION 5.1)
endif()

function(korvan_windows_binary target)
    string(REPLACE "." ";" windows ${KORVAN_WINDOWS_VERSION})
    list(GET windows 0 major)
    list(GET windows 1 minor)
    target_link_options(${target} PRIVATE -Wl,--major-os-version,${major},--minor-os-version,${minor}
        -Wl,--major-subsystem-version,${major},--minor-subsystem-version,${minor}
        # The C and C++ runtimes are linked in, so that it needs only Windows' own DLLs.
        -static -static-libgcc -static-libstdc++
        # No link time in the header: two builds of the same sources give the same file.
        -Wl,--no-insert-timestamp
        $<$<CONFIG:Release,MinSizeRel>:-s>)
endfunction()
